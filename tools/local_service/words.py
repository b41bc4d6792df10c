# SPDX-License-Identifier: Apache-2.0
"""The word lists of the service's word passphrases, made up from the sounds of each language."""

# The sounds of each language's made-up words: the beginnings of its syllables, and their vowels.
_SOUNDS = {
    "en": ("b bl br c ch cl cr d dr f fl fr g gl gr h j k l m n p pl pr r s sh sl sp st t th tr w",
           "a e i o u ai ee oo"),
    "de": ("b bl br d f fl fr g gl gr h k kl kr l m n p pf pl r s sch schl schw sp st t tr w z zw",
           "a e i o u ei au ie"),
    "es": ("b bl br c ch cl cr d dr f fl fr g gl gr gu j l ll m n p pl pr qu r rr s t tr v z",
           "a e i o u ia ie ue"),
    "fr": ("b bl br c ch cl cr d dr f fl fr g gl gn gr j l m n p ph pl pr qu r s t tr v vr z",
           "a e i o u ou oi eau"),
}


def _word_lists() -> dict:
    """Each language's words: every two of its syllables, less the words of the languages
    before it, so that no two lists share a word. Made here, from nothing but the sounds above:
    40,000 to 75,000 words each."""
    taken: set = set()
    lists = {}
    for lang, (onsets, vowels) in _SOUNDS.items():
        syllables = [onset + vowel for onset in onsets.split() for vowel in vowels.split()]
        words = sorted({first + second for first in syllables for second in syllables} - taken)
        taken.update(words)
        lists[lang] = words
    return lists


# A word passphrase is WORD_COUNT words drawn at random from its language's list: about 123 to
# 129 bits, as hard to guess as the 128 bits of a hex identifier, by any local user, since the
# service listens on the loopback address for all of them.
WORDS = _word_lists()
WORD_COUNT = 8
