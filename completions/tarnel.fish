# SPDX-License-Identifier: Apache-2.0
# fish completion for tarnel
#
# Completes the command word (or --version), then that command's options, each once. tarnel
# stops reading options at the first argument that is not one (and after "--"); from there on
# everything is data, so nothing is proposed. Each option is written with one dash or two.
#
# A secret you already have is best handed over on standard input, where it shows in no process
# list and no shell history: printf %s "$secret" | tarnel put -once, or tarnel put -once < file.

# The options of `command` that take a value, one a line.
function __tarnel_valued --argument-names command
    set -l valued
    switch $command
        case put
            set valued create lang
        case get
            set valued key
    end
    printf '%s\n' $valued
end

# Whether the line being completed is in `command`'s options: the words after it are all options
# (with their values), so the next word is read as one too.
function __tarnel_in_options --argument-names command
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test $words[2] = $command; or return 1
    set -l valued (__tarnel_valued $command)
    set -l i 3
    while test $i -le (count $words)
        set -l word $words[$i]
        # "--" ends the options, and a word that is not an option begins the data.
        string match -qr -- '^-.' $word; and test $word != --; or return 1
        set -l name (string replace -r -- '^--?' '' $word)
        if not string match -q -- '*=*' $name; and contains -- $name $valued
            set i (math $i + 1) # the value in the next word
        end
        set i (math $i + 1)
    end
end

# Whether `command`'s option written as one of `names` may come next: the line is in the
# command's options, and none of those names has been given yet (in any spelling).
function __tarnel_offers --argument-names command
    __tarnel_in_options $command; or return 1
    set -l words (commandline -opc)[3..]
    # An option whose value is being completed is not given yet: its entry completes the value.
    if contains -- (string replace -r -- '^--?' '' $words[-1]) (__tarnel_valued $command)
        set -e words[-1]
    end
    set -l given (string replace -r -- '^--?([^=]*).*' '$1' $words)
    for name in $argv[2..]
        contains -- $name $given; and return 1
    end
    return 0
end

complete -c tarnel -f
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1' -l version -d 'print the version'
# Also where no "-" is typed yet, as the command words are.
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1; and not string match -q -- "-*" (commandline -ct)' \
    -a --version -d 'print the version'
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1' -a put \
    -d 'store data, or have the service generate a secret'
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1' -a get \
    -d 'fetch stored data by its identifier'

complete -c tarnel -n '__tarnel_offers put v' -o v -l v \
    -d 'verbose commentary: DEBUG lines on standard output'
complete -c tarnel -n '__tarnel_offers put create' -o create -l create -x \
    -d 'have the service generate a random secret of length n'
complete -c tarnel -n '__tarnel_offers put once' -o once -l once \
    -d 'expire the data after it is read once'
complete -c tarnel -n '__tarnel_offers put words' -o words -l words \
    -d 'return a word passphrase rather than a hex string'
complete -c tarnel -n '__tarnel_offers put lang' -o lang -l lang -x \
    -a 'de\tGerman es\tSpanish fr\tFrench en\tEnglish' -d 'language of the passphrase words'
complete -c tarnel -n '__tarnel_offers put json' -o json -l json \
    -d 'print the service\'s reply as received'
complete -c tarnel -n '__tarnel_offers put encrypt' -o encrypt -l encrypt \
    -d 'encrypt end to end: the service stores only what it cannot read'
complete -c tarnel -n '__tarnel_offers put passphrase' -o passphrase -l passphrase \
    -d 'with -encrypt: a passphrase asked on the terminal instead of a key'
complete -c tarnel -n '__tarnel_offers put help h' -s h -o help -l help -d 'print the help text'

complete -c tarnel -n '__tarnel_offers get raw' -o raw -l raw \
    -d 'get the data in the form in which the service stores it'
complete -c tarnel -n '__tarnel_offers get key' -o key -l key -x \
    -d 'decrypt with the key that put -encrypt printed'
complete -c tarnel -n '__tarnel_offers get passphrase' -o passphrase -l passphrase \
    -d 'decrypt with a passphrase asked on the terminal'
complete -c tarnel -n '__tarnel_offers get help h' -s h -o help -l help -d 'print the help text'
