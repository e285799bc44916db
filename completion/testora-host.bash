# bash completion for testora-host: its commands, their options, the values
# an option takes (codecs by the container --container or the output names,
# sizes, rates, signals) and files by extension. tests/command_docs_test.cpp holds it to
# what testora-host --help says.

# The options of a command: "" for the program's own, "settings new" for a
# command's command.
_testora_host_options() {
    local tone="--settings --mode --frequency --amplitude-db --level --ident --channels"
    case "$1" in
        "") echo "--help --module --version" ;;
        frame) echo "--help --size --format --out --depth --raw --row-bytes --overwrite --quiet" ;;
        export)
            echo "--help --out --duration --frames --until --size --fps --format --codec --container" \
                "--scan --matrix --sar --timecode" \
                "$tone --rate --audio --preset --preset-file --list-presets --chunk --audio-length" \
                "--no-reuse --burn-in --sync --sync-channels --leader --leader-start" \
                "--programme-start --leader-bars --leader-slate --slate --quiet --overwrite"
            ;;
        settings) echo "--help" ;;
        "settings new") echo "--help --out --rate --channels --overwrite --quiet" ;;
        "settings show") echo "--help --json" ;;
        "settings edit") echo "--help --ui --script --screenshot --list-controls --overwrite --quiet" ;;
        list) echo "--help --json" ;;
        info) echo "--help --out --bitmap --json --overwrite --quiet" ;;
        describe) echo "--help $tone --rate --json" ;;
        audio)
            echo "--help --out --sample-format --start --seconds --count --chunk --seed $tone" \
                "--rate --overwrite --quiet"
            ;;
        peaks)
            echo "--help --peak-rate --rate --out --csv --start --seconds --width $tone" \
                "--sample-rate --overwrite --quiet"
            ;;
        verify)
            echo "--help --json --stream-video --stream-audio --expect --expect-file" \
                "--expect-fps --expect-size --expect-timecode --expect-duration" \
                "--expect-signal --expect-frequency --expect-level-dbfs --expect-channels"
            ;;
    esac
}

# The commands under a command ("" for the program's own).
_testora_host_commands() {
    case "$1" in
        "") echo "frame export settings list info describe audio peaks verify" ;;
        settings) echo "new show edit" ;;
    esac
}

# Whether an option is a flag, taking no value.
_testora_host_is_flag() {
    case "$1" in
        --help | -h | --version | -V | --overwrite | -y | --quiet | -q | --json | --no-reuse | \
            --list-presets | --list-controls | --sync | --leader)
            return 0
            ;;
    esac
    return 1
}

# Folders, and the files whose names end in one of the extensions given
# (every file when none is).
_testora_host_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if [ $# -eq 0 ]; then
        COMPREPLY+=($(compgen -f -- "$cur"))
        return
    fi
    local extensions
    extensions=$(IFS='|' && echo "$*")
    COMPREPLY+=($(compgen -d -- "$cur") $(compgen -f -X "!*.@($extensions)" -- "$cur"))
}

_testora_host_words() {
    local IFS=' '
    COMPREPLY+=($(compgen -W "$*" -- "$cur"))
}

# The values of option in command; container is export's, from --container
# or OUT's extension.
_testora_host_values() {
    local command=$1 option=$2 container=$3
    [ "$option" = -o ] && option=--out
    case "$option" in
        --module) _testora_host_files so dll ;;
        --size | --expect-size) _testora_host_words 1920x1080 1280x720 3840x2160 720x486 720x576 720x480 ;;
        --format) _testora_host_words 8bit float ;;
        --depth) _testora_host_words 8 10 16 ;;
        --fps | --expect-fps) _testora_host_words 24000/1001 24 25 30000/1001 30 50 60000/1001 60 ;;
        --codec)
            local dnxhd="dnxhd-120 dnxhd-145 dnxhd-185 dnxhd-185x dnxhd-220 dnxhd-220x"
            case "$container" in
                mxf) _testora_host_words dnxhr-hqx $dnxhd xdcam-hd422 avc-intra-100 ;;
                mkv) _testora_host_words ffv1 ;;
                mp4) _testora_host_words h264 ;;
                nut) _testora_host_words rawvideo ffv1 ;;
                *)
                    _testora_host_words prores-hq prores-422 prores-lt prores-proxy prores-4444 \
                        v210 $dnxhd
                    ;;
            esac
            ;;
        --container) _testora_host_words mov mxf mkv mp4 nut ;;
        --scan) _testora_host_words progressive tff bff interlaced ;;
        --matrix) _testora_host_words auto bt601 bt709 ;;
        --mode) _testora_host_words tone ident ;;
        --level) _testora_host_words ebu smpte ;;
        --preset)
            # The presets the program itself lists, built into it.
            _testora_host_words $("${COMP_WORDS[0]}" export --list-presets 2>/dev/null |
                sed -n 's/^\([a-z0-9.-]*\): .*/\1/p')
            ;;
        --preset-file | --expect-file) _testora_host_files json ;;
        --expect) _testora_host_words fps= size= timecode= duration= signal= frequency= level-dbfs= channels= ;;
        --ident) _testora_host_words ebu-stereo-1k ebu-stereo-400 ebu-5.1 blits ;;
        --channels | --expect-channels) _testora_host_words 1 2 6 ;;
        --expect-signal) _testora_host_words tone ebu-stereo-1k ebu-stereo-400 ebu-5.1 blits ;;
        --sample-rate) _testora_host_words 44100 48000 96000 ;;
        --rate) [ "$command" = peaks ] || _testora_host_words 44100 48000 96000 ;;
        --chunk) [ "$command" = audio ] && _testora_host_words random ;;
        --audio-length) _testora_host_words video clip ;;
        --burn-in) _testora_host_words code timecode text= ;;
        --slate) _testora_host_words title= date= format= audio= level= ;;
        --sample-format) _testora_host_words float s16 s24 s32 ;;
        --ui) _testora_host_words qt script ;;
        --out)
            case "$command" in
                audio) _testora_host_files wav w64 rf64 flac aif aiff caf ;;
                frame) _testora_host_files png tif tiff dpx ;;
                export) _testora_host_files mov mxf mkv mp4 nut && _testora_host_words - ;;
                "settings new") _testora_host_files ;;
                *) _testora_host_files png ;;
            esac
            ;;
        --screenshot | --bitmap) _testora_host_files png ;;
        --csv) _testora_host_files csv ;;
        --raw | --settings) _testora_host_files ;;
    esac
}

# The arguments that are not options, after the command.
_testora_host_arguments() {
    local command=$1 out=$2
    case "$command" in
        export) [ -z "$out" ] && { _testora_host_files mov mxf mkv mp4 nut; _testora_host_words -; } ;;
        "settings "* | verify) _testora_host_files ;;
        list) _testora_host_files ;;
        info) _testora_host_files so dll ;;
    esac
}

_testora_host() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local before=$((COMP_CWORD - 1))
    # --option=value: bash splits it at the '='.
    if [ "$cur" = = ]; then
        cur="" prev=${COMP_WORDS[COMP_CWORD - 1]} before=$((COMP_CWORD - 1))
    elif [ "$prev" = = ]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]} before=$((COMP_CWORD - 2))
    fi
    local restore
    restore=$(shopt -p extglob)
    shopt -s extglob
    COMPREPLY=()

    # The command, and export's OUT wherever it stands: every word but the
    # current one, skipping options and their values.
    local command="" out="" container="" word i expectValue=false
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        [ $i -eq "$COMP_CWORD" ] && { expectValue=false; continue; }
        word=${COMP_WORDS[i]}
        if $expectValue; then
            expectValue=false
            # export's OUT given as -o/--out.
            if [ "$command" = export ] && { [ "${COMP_WORDS[i - 1]}" = --out ] ||
                [ "${COMP_WORDS[i - 1]}" = -o ] ||
                { [ "${COMP_WORDS[i - 1]}" = = ] && [ "${COMP_WORDS[i - 2]}" = --out ]; }; }; then
                out=$word
            fi
            if [ "${COMP_WORDS[i - 1]}" = --container ] ||
                { [ "${COMP_WORDS[i - 1]}" = = ] && [ "${COMP_WORDS[i - 2]}" = --container ]; }; then
                container=$word
            fi
        elif [ "$word" = = ]; then
            expectValue=true
        elif [[ "$word" == -?* ]]; then
            _testora_host_is_flag "$word" || expectValue=true
            [ "${COMP_WORDS[i + 1]}" = = ] && expectValue=false
        elif [ -n "$(_testora_host_commands "$command")" ] && [ $i -lt "$COMP_CWORD" ]; then
            command="${command:+$command }$word"
        elif [ "$command" = export ] && [ -z "$out" ]; then
            out=$word
        fi
    done

    if [ -z "$container" ]; then
        case "$out" in
            - | *.nut) container=nut ;;
            *.mxf) container=mxf ;;
            *.mkv) container=mkv ;;
            *.mp4) container=mp4 ;;
        esac
    fi

    if [[ "$prev" == -?* ]] && [ $before -ge 1 ] && ! _testora_host_is_flag "$prev"; then
        _testora_host_values "$command" "$prev" "$container"
    elif [[ "$cur" == -* ]]; then
        _testora_host_words $(_testora_host_options "$command")
        [ "$command" = export ] && [ -z "$out" ] && [ "$cur" = - ] && COMPREPLY+=(-)
    elif [ -n "$(_testora_host_commands "$command")" ]; then
        _testora_host_words $(_testora_host_commands "$command")
    else
        _testora_host_arguments "$command" "$out"
    fi
    eval "$restore"
}
complete -F _testora_host testora-host
