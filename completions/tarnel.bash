# SPDX-License-Identifier: Apache-2.0
# bash completion for tarnel                                    -*- shell-script -*-
#
# Completes the command word (or --version), then that command's options, each once. tarnel stops
# reading options at the first argument that is not one (and after "--"); from there on
# everything is data, so nothing is proposed; nor where the data or the identifier may begin, so
# that Tab inserts nothing there: options are proposed once a "-" is typed. After a redirection
# (< file, > file) it completes file names. Self-contained: it needs no helper from the
# bash-completion package.
#
# A secret you already have is best handed over on standard input, where it shows in no process
# list and no shell history: printf %s "$secret" | tarnel put -once, or tarnel put -once < file.

_tarnel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    # bash splits redirections into words of their own: "<", ">", ">>", and "2" ">" for "2>".
    case ${COMP_WORDS[COMP_CWORD - 1]} in
        '<' | '>' | '>>' | '<>')
            compopt -o filenames 2>/dev/null # (not when run outside completion)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0
            ;;
    esac

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W 'put get --version' -- "$cur")
        return 0
    fi

    local opts valued
    case ${COMP_WORDS[1]} in
        put)
            opts='v create once words lang json encrypt passphrase help'
            valued=' create lang '
            ;;
        get)
            opts='raw key passphrase help'
            valued=' key '
            ;;
        *) return 0 ;;
    esac

    # Walk the words between the command and the one being completed, as tarnel reads them,
    # noting the options given. bash splits "-lang=de" into "-lang", "=", "de" when "=" is a word
    # break (the default).
    local i=2 word name want= given=' '
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        case $word in
            '<' | '>' | '>>' | '<>' | '<<' | '<<<')
                ((i += 2)) # a redirection and its target: not tarnel's argument
                continue
                ;;
        esac
        if [[ $word == +([0-9]) && ${COMP_WORDS[i + 1]} == @('<'|'>'|'>>'|'<>') ]]; then
            ((i += 1)) # the descriptor of "2>"
            continue
        fi
        if [[ $word == -- ]]; then
            return 0 # what follows is data
        fi
        if [[ $word != -?* ]]; then
            return 0 # the data has begun
        fi
        name=${word#-}
        name=${name#-}
        given+="${name%%=*} "
        if [[ $name == *=* ]]; then
            ((i += 1)) # "-lang=de" in one word
            continue
        fi
        if ((i + 1 == COMP_CWORD)) && [[ $cur == = ]]; then
            want=$name # completing right after "-lang="
            cur=
            break
        fi
        if ((i + 2 == COMP_CWORD)) && [[ ${COMP_WORDS[i + 1]} == = ]]; then
            want=$name # completing "-lang=d"
            break
        fi
        if ((i + 1 < COMP_CWORD)) && [[ ${COMP_WORDS[i + 1]} == = ]]; then
            ((i += 3)) # "-lang" "=" "de"
            continue
        fi
        if [[ $valued == *" $name "* ]]; then
            if ((i + 1 == COMP_CWORD)); then
                want=$name # completing the value in the next word
                break
            fi
            ((i += 2))
            continue
        fi
        ((i += 1))
    done

    # "-lang=d" as one word, where "=" is not a word break.
    if [[ -z $want && $cur == -?*=* ]]; then
        name=${cur%%=*}
        name=${name#-}
        name=${name#-}
        if [[ $name == lang && ${COMP_WORDS[1]} == put ]]; then
            mapfile -t COMPREPLY < <(compgen -P "${cur%%=*}=" -W 'de es fr en' -- "${cur#*=}")
        fi
        return 0
    fi

    case $want in
        lang)
            mapfile -t COMPREPLY < <(compgen -W 'de es fr en' -- "$cur")
            return 0
            ;;
        ?*)
            return 0 # a number, a key, or a switch's true/false: nothing to offer
            ;;
    esac

    # The options not given yet (-h is -help), with the dash or dashes being typed.
    [[ $given == *' h '* ]] && given+='help '
    local left=() option
    for option in $opts; do
        [[ $given == *" $option "* ]] || left+=("$option")
    done
    case $cur in
        --*) mapfile -t COMPREPLY < <(compgen -P -- -W "${left[*]}" -- "${cur#--}") ;;
        -*) mapfile -t COMPREPLY < <(compgen -P - -W "${left[*]}" -- "${cur#-}") ;;
    esac
    return 0
}

complete -F _tarnel tarnel
