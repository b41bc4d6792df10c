# SPDX-License-Identifier: Apache-2.0
"""The places outside the program that list the commands' options, held to the option table that
the program parses with (printed by tarnel_options_dump): the bash, zsh and fish completions and
the manual page's OPTIONS section. For each command, the options each place names, in the table's
order, and which of them take a value."""

import re
import unittest

import harness

COMPLETIONS = harness.REPO / "completions"
COMMANDS = ["put", "get"]


def expected(command):
    """(name, takes a value) for each of `command`'s options, in the table's order."""
    return [(option.name, option.valued) for option in harness.table_options(command)]


def case_block(text, command, end):
    """The text of a shell `case` branch for `command`, up to the first `end` after it."""
    match = re.search(rf"(?ms)^\s*{command}\)\n(.*?){re.escape(end)}", text)
    if match is None:
        raise AssertionError(f"no branch for {command}")
    return match.group(1)


class CompletionsTest(unittest.TestCase):
    def test_bash(self):
        text = (COMPLETIONS / "tarnel.bash").read_text()
        for command in COMMANDS:
            with self.subTest(command=command):
                block = case_block(text, command, ";;")
                words = re.search(r"opts='([^']*)'", block).group(1).split()
                valued = re.search(r"valued='([^']*)'", block).group(1).split()
                self.assertEqual(words[-1], "help")
                self.assertEqual([(word, word in valued) for word in words[:-1]],
                                 expected(command))
                self.assertTrue(set(valued) <= set(words))

    def test_zsh(self):
        text = (COMPLETIONS / "_tarnel").read_text()
        for command in COMMANDS:
            with self.subTest(command=command):
                block = case_block(text, command, ";;")
                # '(-lang --lang)'{-lang=,--lang=}'[...]', the help request apart.
                specs = re.findall(r"\{-(\w+)(=?),--(\w+)(=?)\}", block)
                for name, equals, long_name, long_equals in specs:
                    self.assertEqual((long_name, long_equals), (name, equals))
                self.assertEqual([(name, equals == "=") for name, equals, _, _ in specs],
                                 expected(command))
                self.assertIn("{-h,-help,--help}", block)

    def test_fish(self):
        text = (COMPLETIONS / "tarnel.fish").read_text().replace("\\\n", " ")
        for command in COMMANDS:
            with self.subTest(command=command):
                # Each option's entry, offered until one of its names is given.
                entries = re.findall(rf"(?m)^complete -c tarnel -n '__tarnel_offers {command} "
                                     r"([\w ]+)'(.*)$", text)
                lines = [line for _, line in entries]
                found = []
                for names, line in entries:
                    if " -o help " in line:
                        self.assertEqual(names, "help h")
                        continue
                    (name,) = re.findall(r" -o (\w+)", line)
                    self.assertEqual(names, name)
                    self.assertIn(f" -l {name} ", line)
                    found.append((name, " -x " in line or " -r " in line))
                self.assertEqual(found, expected(command))
                self.assertTrue(any(" -s h -o help -l help " in line for line in lines))
                # The options that the words walk takes a value for.
                branch = re.search(rf"(?m)^\s*case {command}\n\s*set valued (.*)$", text)
                valued = branch.group(1).split() if branch else []
                self.assertEqual(valued, [name for name, takes in expected(command) if takes])


class ManualPageTest(unittest.TestCase):
    def test_options_sections(self):
        text = (harness.REPO / "man" / "tarnel.1.in").read_text()
        for command in COMMANDS:
            with self.subTest(command=command):
                section = text.split(f'.SS "Options of {command}"\n')[1].split(".SS ")[0]
                # ".TP\n.B \-once" for a switch, ".TP\n.BI \-create " n"" for a valued option.
                tags = re.findall(r"(?m)^\.TP\n\.(BI?) \\-(\w+)", section)
                self.assertEqual([(name, macro == "BI") for macro, name in tags],
                                 expected(command))


if __name__ == "__main__":
    unittest.main()
