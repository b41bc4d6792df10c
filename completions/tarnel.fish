# SPDX-License-Identifier: Apache-2.0
# fish completion for tarnel
#
# Completes the command word, then that command's options. tarnel stops reading options at the
# first argument that is not one (and after "--"); from there on everything is data, so nothing
# is proposed. Each option is written with one dash or two.
#
# A secret you already have is best handed over on standard input, where it shows in no process
# list and no shell history: printf %s "$secret" | tarnel put -once, or tarnel put -once < file.

# Whether the line being completed is in `command`'s options: the words after it are all options
# (with their values), so the next word is read as one too.
function __tarnel_in_options --argument-names command
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test $words[2] = $command; or return 1
    set -l valued
    switch $command
        case put
            set valued create lang
    end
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

complete -c tarnel -f
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1' -l version -d 'print the version'
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1' -a put \
    -d 'store data, or have the service generate a secret'
complete -c tarnel -n 'test (count (commandline -opc)) -eq 1' -a get \
    -d 'fetch stored data by its identifier'

complete -c tarnel -n '__tarnel_in_options put' -o v -l v \
    -d 'verbose commentary: DEBUG lines on standard output'
complete -c tarnel -n '__tarnel_in_options put' -o create -l create -x \
    -d 'have the service generate a random secret of length n'
complete -c tarnel -n '__tarnel_in_options put' -o once -l once \
    -d 'expire the data after it is read once'
complete -c tarnel -n '__tarnel_in_options put' -o words -l words \
    -d 'return a word passphrase rather than a hex string'
complete -c tarnel -n '__tarnel_in_options put' -o lang -l lang -x \
    -a 'de\tGerman es\tSpanish fr\tFrench en\tEnglish' -d 'language of the passphrase words'
complete -c tarnel -n '__tarnel_in_options put' -o json -l json \
    -d 'print the service\'s reply as received'
complete -c tarnel -n '__tarnel_in_options put' -s h -o help -l help -d 'print the help text'

complete -c tarnel -n '__tarnel_in_options get' -o raw -l raw \
    -d 'get the data in the form in which the service stores it'
complete -c tarnel -n '__tarnel_in_options get' -s h -o help -l help -d 'print the help text'
