#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench), runs them all on the offscreen
# platform and writes docs/performance.md: the figures, the floor each one is held
# against, the targets and whether this run met them, the machine, and how to run it
# again. Benchmarks are not tests: a missed target is reported, never a failure.
#
#   tools/run-benchmarks.sh                 build, measure (about five minutes), write
#   tools/run-benchmarks.sh --report-only   write the document from the last results
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-bench"
out=$build/results
bench=$build/bench
doc=docs/performance.md
runs=3 # timed runs of the window benchmarks; each figure is the median of the runs

measure() {
    source tools/debian-packages.sh
    install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DROVANTA_BENCH=ON \
        -DROVANTA_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target bench_functions bench_startup bench_window

    rm -rf "$out"
    mkdir -p "$out"
    export QT_QPA_PLATFORM=offscreen
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR="$PWD/$out/runtime"
        mkdir -p "$XDG_RUNTIME_DIR"
        chmod 700 "$XDG_RUNTIME_DIR"
    fi
    cut -d' ' -f1-3 /proc/loadavg >"$out/load.before"

    echo "Plain functions (Google Benchmark)..."
    "$bench/bench_functions" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
        --benchmark_report_aggregates_only=true --benchmark_format=json \
        >"$out/functions.json" 2>"$out/functions.log"

    for run in $(seq 1 $runs); do
        echo "The window: start-up, pad, clicks, replies (timed, run $run of $runs)..."
        "$bench/bench_window" >"$out/window.$run.txt" 2>"$out/window.$run.log"
    done

    echo "Start-up instructions (callgrind)..."
    for mode in panel bare text; do
        valgrind --tool=callgrind --callgrind-out-file="$out/startup.$mode.out" \
            "$bench/bench_startup" "$mode" >/dev/null 2>"$out/startup.$mode.log"
    done

    echo "Instructions per pad move, click and reply (callgrind)..."
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/count.out" \
        "$bench/bench_window" pad click replies >"$out/counts.txt" 2>"$out/counts.log"
    cut -d' ' -f1-3 /proc/loadavg >"$out/load.after"
}

# window.txt: per key the median of the timed runs; window.spread.txt: the lowest and
# the highest of them, as "low..high". Keys that are not numbers come from the first run.
merge_runs() {
    rm -f "$out/window.txt" "$out/window.spread.txt"
    local key values sorted count
    for key in $(cut -d= -f1 "$out/window.1.txt" | sort -u); do
        values=$(sed -n "s/^$key=//p" "$out"/window.[0-9]*.txt)
        if grep -qvE '^-?[0-9.e+]+$' <<<"$values"; then
            echo "$key=$(head -1 <<<"$values")" >>"$out/window.txt"
            continue
        fi
        sorted=$(sort -g <<<"$values")
        count=$(wc -l <<<"$sorted")
        echo "$key=$(sed -n "$(( (count + 1) / 2 ))p" <<<"$sorted")" >>"$out/window.txt"
        echo "$key=$(head -1 <<<"$sorted")..$(tail -1 <<<"$sorted")" >>"$out/window.spread.txt"
    done
}

# --- reading the results -------------------------------------------------------------

# The value of key in a key=value file.
get() { sed -n "s/^$1=//p" "$2" | head -1; }
w() { get "$1" "$out/window.txt"; }
c() { get "$1" "$out/counts.txt"; }
# Arithmetic and formatting: calc EXPRESSION [DECIMALS].
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
# Whole numbers with thousands separators.
group() {
    calc "$1" 0 | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'
}
percent() { calc "100 * $1 / $2" 0; }
us() { calc "$1 / 1000" "${2:-2}"; }
ms() { calc "$1 / 1000000" "${2:-1}"; }
# The lowest and highest of the timed runs of a key in nanoseconds, in microseconds.
spread_us() {
    get "$1" "$out/window.spread.txt" | awk -F'[.][.]' -v d="${2:-2}" \
        '{ printf "%.*f..%.*f", d, $1 / 1000, d, $2 / 1000 }'
}
# "met" or "**missed**" for: value operator limit.
verdict() {
    awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN {
        ok = (op == "<=") ? a <= b : (op == "<") ? a < b : (op == ">=") ? a >= b : a == b
        print ok ? "met" : "**missed**" }'
}
# Total instructions of a callgrind file, and of one of the benchmark's dumps by name.
total() { sed -n 's/^totals: //p' "$1" | head -1; }
dump() { grep -l "^desc: Trigger: Client Request: $1\$" "$out"/count.out.* || true; }
dump_total() { total "$(dump "$1")"; }
# Instructions spent inside a function, its callees included; 0 if it never ran.
inclusive() {
    callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null | awk -v f="$2" '
        !found && index($0, f) { found = 1; gsub(",", "", $1); print $1 }
        END { if (!found) print 0 }'
}
# A paragraph, or a list item, from text that may hold line breaks, refilled to fit.
para() { tr '\n' ' ' <<<"$*" | tr -s ' ' | fold -s -w 88 | sed -e 's/ *$//'; echo; }
bullet() { para "- $*" | sed -e '2,$s/^/  /'; }
# One row of a Markdown table from its cells.
row() {
    local line="|" cell
    for cell in "$@"; do line+=" $cell |"; done
    echo "$line"
}
header() {
    row "$@"
    local rule="|" cell
    for cell in "$@"; do rule+="---|"; done
    echo "$rule"
}

kinds=(buttons obstacles battery compass sonar lineSensors analog)
commands=(read duty line1 buzzer)

# --- figures ---------------------------------------------------------------------------

figures() {
    ir_panel=$(total "$out/startup.panel.out")
    ir_bare=$(total "$out/startup.bare.out")
    ir_text=$(total "$out/startup.text.out")
    ir_ratio=$(calc "$ir_panel / $ir_bare")
    ir_text_ratio=$(calc "$ir_panel / $ir_text")
    rss_panel=$(w rss_panel_kb)
    rss_bare=$(w rss_bare_kb)
    rss_extra_mb=$(calc "($rss_panel - $rss_bare) / 1024" 1)

    still_ns=$(w pad_still_median_ns)
    floor_ns=$(w pad_floor_median_ns)
    still_dump=$(dump pad_still)
    ir_still_total=$(total "$still_dump")
    ir_still=$(calc "$ir_still_total / $(c count_pad_still_moves)" 0)
    ir_change=$(calc "$(dump_total pad_change) / $(c count_pad_change_moves)" 0)
    ir_batch=$(calc "$(dump_total pad_batch) / $(c count_pad_batch_moves)" 0)
    ir_floor=$(calc "$(dump_total pad_floor) / $(c count_pad_floor_moves)" 0)
    still_geometry=$(inclusive "$still_dump" "QWidget::setGeometry(QRect const&)")
    still_rule=$(( $(inclusive "$still_dump" "DrivePad::targetState(QPoint)")
                 + $(inclusive "$still_dump" "DrivePad::knobGeometry(QPoint)") ))
    frames_ok=$(verdict "$(w pad_frames)" "==" "$(w pad_changes)")
    loads_ok=$(verdict "$(w pad_still_loads)" "==" 0)

    wire_ns=$(w wire_19_bytes_ns)
    click_rounds=$(c count_click_rounds)
    reply_calls=$(c count_reply_calls)
}

# --- the document ----------------------------------------------------------------------

intro() {
    local commit
    commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
    if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
        commit="$commit (with uncommitted changes)"
    fi
    cat <<EOF
# Performance

Written by \`tools/run-benchmarks.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC').
Commit: $commit.

Run the script again rather than editing this file. Every figure below comes from the
same run of the script. Times are medians within a run, and the median of $runs such
runs; instruction counts come from callgrind and do not depend on how busy the machine
was. None of this is a test: a missed target is reported here and fails nothing.
EOF
}

targets() {
    local key kind t share ratio
    printf '\n## Targets\n\n'
    header "What" "This run" "Held against" "Target" "Result"
    row "Start-up to the first paint, instructions" "$(group "$ir_panel")" \
        "bare window: $(group "$ir_bare")" "at most 2.0x" \
        "${ir_ratio}x, $(verdict "$ir_ratio" "<=" 2.0)"
    row "Resident size after start-up" "$(calc "$rss_panel / 1024" 1) MB" \
        "bare window: $(calc "$rss_bare / 1024" 1) MB" "at most +8 MB" \
        "+${rss_extra_mb} MB, $(verdict "$rss_extra_mb" "<=" 8)"
    row "Pad move without a state change" "$(us "$still_ns") µs" \
        "the same move to a bare window: $(us "$floor_ns") µs" "under 2 µs" \
        "$(verdict "$still_ns" "<" 2000)"
    row "Frames written per state change" \
        "$(calc "$(w pad_frames_per_change)") ($(w pad_frames) for $(w pad_changes))" \
        "one frame per change" "exactly 1.00" "$frames_ok"
    row "Image loads per move without a state change" \
        "$(calc "$(w pad_loads_per_still_move)") ($(w pad_still_loads) in $(group \
        "$(w pad_moves) - $(w pad_changes)") moves)" "none" "0" "$loads_ok"
    for key in "${commands[@]}"; do
        t=$(w "click_${key}_median_ns")
        share=$(calc "100 * $t / $wire_ns")
        row "Click to the wire, \`$key\`" "$(us "$t" 1) µs" \
            "19 bytes at 115200 baud: $(us "$wire_ns" 0) µs" "under 5%" \
            "${share}%, $(verdict "$share" "<" 5)"
    done
    for kind in "${kinds[@]}"; do
        ratio=$(calc "$(w "reply_${kind}_slot_ratio")" 0)
        row "Replies handled, \`$kind\` ($(w "reply_${kind}_bytes") bytes)" \
            "$(group "$(w "reply_${kind}_slot_per_s")")/s" \
            "line at most $(group "$(w "reply_${kind}_line_per_s")")/s" "at least 100x" \
            "${ratio}x, $(verdict "$ratio" ">=" 100)"
    done
}

machine() {
    cat <<EOF

## Machine

- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) cores
- Kernel: $(uname -sr)
- Qt: $(w qt_version), platform plugin \`$(w platform)\`
- Compiler: $(c++ --version | head -1), CMake's Release flags (\`-O3 -DNDEBUG\`)
- Load average (1, 5, 15 min): $(cat "$out/load.before") before the run,
  $(cat "$out/load.after") after it. Other programs running at the same time slow the
  timed figures down; the instruction counts stay the same.
EOF
}

startup() {
    local part label pattern
    cat <<EOF

## Start-up and memory

Each start-up builds the window the way \`main()\` does, centres it, shows it and runs
the event loop until the window's first paint. The bare window is an empty
\`QMainWindow\` of the panel's size (1020 x 625), started by the same program
(\`bench_startup bare\`), so both load the same libraries. The text window is the bare
window with one line of text in it: what any window pays for its first font.

EOF
    header "Measure" "Panel" "Bare window" "Ratio" "Window with one line of text"
    row "Instructions, whole process to the first paint (callgrind)" \
        "$(group "$ir_panel")" "$(group "$ir_bare")" "${ir_ratio}x" \
        "$(group "$ir_text") (the panel is ${ir_text_ratio}x)"
    row "Time, whole process to the first paint (median of $(w startup_process_rounds))" \
        "$(ms "$(w startup_process_panel_ns)") ms" "$(ms "$(w startup_process_bare_ns)") ms" \
        "$(calc "$(w startup_process_ratio)")x" ""
    row "CPU time of that process up to the first paint" \
        "$(ms "$(w startup_process_panel_cpu_ns)") ms" \
        "$(ms "$(w startup_process_bare_cpu_ns)") ms" \
        "$(calc "$(w startup_process_cpu_ratio)")x" ""
    row "Constructor to first paint in a warm process (median of \
$(w startup_inprocess_rounds))" \
        "$(ms "$(w startup_inprocess_panel_ns)" 2) ms" \
        "$(ms "$(w startup_inprocess_bare_ns)" 2) ms" \
        "$(calc "$(w startup_inprocess_ratio)" 0)x" ""
    row "Resident size (VmRSS) at the first paint" "$(calc "$rss_panel / 1024" 1) MB" \
        "$(calc "$rss_bare / 1024" 1) MB" "+${rss_extra_mb} MB" ""

    cat <<EOF

In a warm process the fonts, the style and the image handlers are already loaded, so
the last-but-one row sets the panel's own window against an empty one: the bare window
has almost nothing left to do there, hence the large ratio.

Where the start-up instructions go (callgrind, callees included):

EOF
    header "Part" "Panel" "Bare window"
    row "Whole process" "$(group "$ir_panel")" "$(group "$ir_bare")"
    for part in \
        "The application object|QApplication::QApplication(int&, char**, int)" \
        "The window, constructor to first paint|startUntilFirstPaint(QString const&)" \
        "- QMainWindow's constructor (font set-up)|QMainWindow::QMainWindow(QWidget*, QFlags" \
        "- the form, \`setupUi\` (first text layout included)|Ui_MainWindow::setupUi(" \
        "- decoding the images|QImage::QImage(QString const&, char const*)" \
        "- listing the serial ports|QSerialPortInfo::availablePorts()" \
        "- layout and first paint, after \`show()\`|Bench::FirstPaintWatch::wait(int)"; do
        label=${part%%|*}
        pattern=${part#*|}
        row "$label" "$(group "$(inclusive "$out/startup.panel.out" "$pattern")")" \
            "$(group "$(inclusive "$out/startup.bare.out" "$pattern")")"
    done
}

pad() {
    local passes
    passes=$(sed -n 's/^pad_pass[0-9]*_still_median_ns=//p' "$out"/window.[0-9]*.txt |
             sort -g | sed -n '1p;$p' | awk '{ v[NR] = $1 / 1000 }
             END { printf "%.2f..%.2f", v[1], v[2] }')
    printf '\n## Drive pad\n\n'
    para "A scripted drag of 10 000 held-button moves: a serpentine raster of 100 rows by
        100 columns over x 62..282 and y 75..295 (window coordinates), which crosses every
        zone, both no-change bands of each side column and the outside of the active
        square. The moves are \`QMouseEvent\`s sent to the shown window, as Qt delivers
        them during a drag; after each move the event loop runs once (the repaint of the
        moved knob), as between two real pointer events. One pass warms up, then
        $(w pad_passes) passes are measured. A move counts as a state change when the
        status label's text changed; the pad's own rule predicts $(w pad_expected_changes)
        changes, and $(w pad_changes) were seen. The serial port is open on a
        pseudo-terminal whose master side counts the frames."
    echo
    header "Measure" "Figure"
    row "Moves measured" \
        "$(group "$(w pad_moves)"), of which $(group "$(w pad_changes)") changed the state"
    row "Move without a state change, median (p90)" \
        "$(us "$still_ns") µs ($(us "$(w pad_still_p90_ns)") µs)"
    row "Median of each timed run, lowest..highest" "$(spread_us pad_still_median_ns) µs"
    row "Median of each single pass, lowest..highest" "$passes µs"
    row "Same moves sent to a bare window (Qt's delivery alone)" "$(us "$floor_ns") µs"
    row "Moves inside one zone back to back, no repaint between" \
        "$(us "$(w pad_batch_median_ns)") µs"
    row "Instructions per move without a state change" \
        "$(group "$ir_still"); back to back $(group "$ir_batch"); \
bare window $(group "$ir_floor")"
    row "- of which moving the knob (\`QWidget::setGeometry\`)" \
        "$(percent "$still_geometry" "$ir_still_total")%"
    row "- of which the pad's own rule (\`targetState\`, \`knobGeometry\`)" \
        "$(percent "$still_rule" "$ir_still_total")%"
    row "Move with a state change, median (p90)" \
        "$(ms "$(w pad_change_median_ns)" 2) ms ($(ms "$(w pad_change_p90_ns)" 2) ms), \
$(group "$ir_change") instructions"
    row "Repaint after a move (one pass of the event loop)" \
        "$(us "$(w pad_repaint_median_ns)" 1) µs"
    row "Frames at the pseudo-terminal per state change" \
        "$(calc "$(w pad_frames_per_change)") ($(w pad_frames) frames; \
$(w pad_bad_frames) stray bytes)"
    row "Knob images loaded per move without a state change" \
        "$(calc "$(w pad_loads_per_still_move)") (per state change: \
$(calc "$(w pad_loads_per_change)"))"
    cat <<EOF

Image loads are counted from outside: each load puts a new pixmap on the knob label,
whose \`cacheKey()\` then changes. The bare window's moves and the back-to-back moves
run with warm caches; in the drag, the repaint after each move has pushed the pad's
data out of the caches before the next move.
EOF
}

clicks() {
    local key t
    printf '\n## Click to the wire\n\n'
    para "From \`QPushButton::click()\` to all 19 bytes of the frame readable at the
        pseudo-terminal's master, with the event loop running in between (the port writes
        from the event loop). $(w click_rounds) clicks per button after 20 of warm-up. A
        pseudo-terminal has no baud rate, so this is the program's delay alone; the last
        row is the same 19 bytes written straight into the pseudo-terminal, which no
        program beats."
    echo
    header "Button" "Click to the wire, median (p90)" "Runs, lowest..highest" \
        "Inside \`click()\`" "Instructions in \`click()\`" "Share of the wire time"
    for key in "${commands[@]}"; do
        t=$(w "click_${key}_median_ns")
        row "\`$key\`" "$(us "$t" 1) µs ($(us "$(w "click_${key}_p90_ns")" 1) µs)" \
            "$(spread_us "click_${key}_median_ns" 1) µs" \
            "$(us "$(w "click_${key}_slot_ns")") µs" \
            "$(group "$(calc "$(dump_total "click_$key") / $click_rounds")")" \
            "$(calc "100 * $t / $wire_ns")%"
    done
    row "Pseudo-terminal alone" "$(us "$(w pty_floor_ns)" 1) µs" \
        "$(spread_us pty_floor_ns 1) µs" "" "" "$(calc "100 * $(w pty_floor_ns) / $wire_ns")%"
}

replies() {
    local kind d ir
    printf '\n## Replies\n\n'
    para "Replies are written at the pseudo-terminal's master one at a time, each handled
        before the next is written, since the panel takes each read of the port as one
        reply; the two texts of each kind alternate so that every reply changes what is
        shown. \`readResponse\` is timed from the port's \`readyRead()\` signal: a
        receiver connected before the window's own connection and one after it bracket
        the slot (a signal calls its receivers in the order they were connected). The
        line's limit is 11 520 bytes a second at 115200 baud (10 bits a byte) divided by
        the reply's length. $(w reply_count) replies per kind after 100 of warm-up."
    echo
    header "Reply" "Bytes" "\`readResponse\`, median (p90)" "Runs, lowest..highest" \
        "Handled a second" "Line at most" "Ratio" "Instructions" "of which \`readAll\`" \
        "Master to handled" "Ratio" "Repaint afterwards"
    for kind in "${kinds[@]}"; do
        d=$(dump "reply_$kind")
        ir=$(total "$d")
        row "\`$kind\`" "$(w "reply_${kind}_bytes")" \
            "$(us "$(w "reply_${kind}_slot_ns")") µs \
($(us "$(w "reply_${kind}_slot_p90_ns")") µs)" \
            "$(spread_us "reply_${kind}_slot_ns") µs" \
            "$(group "$(w "reply_${kind}_slot_per_s")")" \
            "$(group "$(w "reply_${kind}_line_per_s")")" \
            "$(calc "$(w "reply_${kind}_slot_ratio")" 0)x" \
            "$(group "$(calc "$ir / $reply_calls")")" \
            "$(percent "$(inclusive "$d" "QIODevice::readAll()")" "$ir")%" \
            "$(us "$(w "reply_${kind}_e2e_ns")" 1) µs" \
            "$(calc "$(w "reply_${kind}_e2e_ratio")" 0)x" \
            "$(us "$(w "reply_${kind}_repaint_ns")" 0) µs"
    done
    cat <<EOF

"Master to handled" runs from the write at the master until \`readResponse\` has
returned, so it adds what lies outside the panel's code: the pseudo-terminal's
transfer, the event loop's wake-up and the port's own read. The repaint is Qt drawing
the changed widgets afterwards.
EOF
}

functions() {
    cat <<EOF

## Plain functions

Google Benchmark, 5 repetitions, the medians. CPU time is the processor time of the
benchmark's thread; wall time also counts the time that other programs had the
processor. (Debian builds the benchmark library itself without optimisation, which it
warns about; that touches the library's loop, not the functions measured.)

EOF
    header "Benchmark" "CPU time" "Wall time"
    jq -r '.benchmarks[] | select(.aggregate_name == "median")
           | "| `\(.run_name)` | \(.cpu_time * 100 | round / 100) \(.time_unit)"
             + " | \(.real_time * 100 | round / 100) \(.time_unit) |"' "$out/functions.json"
}

missed() {
    local any=0 some_replies=0 kind ratio d ir part pct parts
    printf '\n## Where targets are missed\n\n'
    if [ "$(verdict "$ir_ratio" "<=" 2.0)" != met ]; then
        any=1
        bullet "**Start-up, ${ir_ratio}x the bare window's instructions.** The bare window
            lays out no text, so it never loads a font, which any window with text does:
            against a window with one line of text the panel is at ${ir_text_ratio}x. Of
            the panel's own share, decoding the pad images at their full size (415 x 416
            and 374 x 374, shown at 200 x 200 and 50 x 50) takes $(group "$(inclusive \
            "$out/startup.panel.out" "QImage::QImage(QString const&, char const*)")")
            instructions and listing the serial ports through udev $(group "$(inclusive \
            "$out/startup.panel.out" "QSerialPortInfo::availablePorts()")"); building the
            form's widgets and painting them take most of the rest. Images stored at the
            size they are shown would save most of the decoding; the widgets and the port
            list are what the window is made of."
    fi
    if [ "$(verdict "$still_ns" "<" 2000)" != met ]; then
        any=1
        bullet "**Pad move, $(us "$still_ns") µs against 2 µs.** The pad's own rule is
            $(percent "$still_rule" "$ir_still_total")% of a move's instructions. Moving
            the knob label with \`QWidget::setGeometry\` is $(percent "$still_geometry" \
            "$ir_still_total")%: Qt works out which parts of the page the translucent
            knob uncovers and covers. Qt's delivery of the event, which the bare window
            pays too, is most of the rest. Back to back, without the repaint in between,
            the same kind of move takes $(us "$(w pad_batch_median_ns)") µs. Painting the
            knob over the ring, instead of moving a child widget, would leave the delivery
            and an \`update()\` of two small rectangles."
    fi
    for kind in "${kinds[@]}"; do
        ratio=$(calc "$(w "reply_${kind}_slot_ratio")" 0)
        [ "$(verdict "$ratio" ">=" 100)" = met ] && continue
        any=1
        some_replies=1
        d=$(dump "reply_$kind")
        ir=$(total "$d")
        parts=""
        for part in "\`readAll\`|QIODevice::readAll()" \
                    "reading the text|Replies::readReply(QByteArray const&)" \
                    "line edits' \`setText\`|QLineEdit::setText(QString const&)" \
                    "labels' \`setText\`|QLabel::setText(QString const&)" \
                    "check marks|QAbstractButton::setChecked(bool)"; do
            pct=$(percent "$(inclusive "$d" "${part#*|}")" "$ir")
            [ "$pct" = 0 ] || parts+="${parts:+, }${part%%|*} $pct%"
        done
        bullet "**Replies \`$kind\`, ${ratio}x the line's rate.**
            $(group "$(calc "$ir / $reply_calls")") instructions a reply: $parts."
    done
    if [ "$some_replies" = 1 ]; then
        echo
        para "What stands in the way of the reply target: a 3-byte reply can come every
            260 µs at 115200 baud, so 100x asks for 2.6 µs a reply, begun with the caches
            cold from the repaint after the reply before. Apart from \`readAll\`, a
            reply's instructions go mostly to Qt's widget updates: a line edit's
            \`setText\` lays out its text anew, a check mark's \`setChecked\` schedules a
            repaint and tells accessibility, and a number turned into a label's text
            goes through Qt's general number conversions.
            \`QIODevice::readAll()\` on a serial port reserves a 16384-byte buffer, reads the
            few bytes waiting, grows the buffer to read again and shrinks it at the end;
            when the heap cannot grow it in place the 16384 bytes are copied, so its share
            varies with the heap's state. Reading \`bytesAvailable()\` bytes instead gives
            the same bytes without that."
    fi
    [ "$any" = 1 ] || echo "None in this run."
}

# The run's own sanity checks, as one sentence.
checks() {
    local problems=() kind key
    [ "$(w notices_during_measurements)" = 0 ] ||
        problems+=("$(w notices_during_measurements) notices opened while measuring")
    [ "$(c count_pad_mismatch)" = 0 ] ||
        problems+=("$(c count_pad_mismatch) moves counted in the wrong group")
    [ "$(w pad_changes)" = "$(w pad_expected_changes)" ] ||
        problems+=("state changes seen and predicted differ")
    [ "$(w pad_bad_frames)" = 0 ] || problems+=("stray bytes among the pad's frames")
    for key in "${commands[@]}"; do
        [ "$(w "click_${key}_wrong_length")" = 0 ] ||
            problems+=("\`$key\` wrote something else than one frame")
    done
    for kind in "${kinds[@]}"; do
        [ "$(w "reply_${kind}_shown_ok")" = 1 ] ||
            problems+=("the \`$kind\` reply was not shown as expected")
    done
    if [ ${#problems[@]} -eq 0 ]; then
        printf '%s\n' "" \
            "  no notice opened while measuring, the drag's state changes are the ones" \
            "  the pad's rule predicts, every click wrote exactly one frame, and every" \
            "  kind of reply ended up shown as expected."
    else
        local joined
        joined=$(printf '%s; ' "${problems[@]}")
        echo " **${joined%; }**."
    fi
}

method() {
    cat <<EOF

## How the figures are taken

- Timed figures are medians over many samples taken with the monotonic clock (reading
  it costs $(w timer_overhead_ns) ns here), after a warm-up. The windows run on Qt's
  offscreen platform, which paints into memory like a real backing store but shows
  nothing.
- Instruction counts come from \`valgrind --tool=callgrind\`: for start-up, the whole
  process up to the first paint; for moves, clicks and replies only the measured steps
  (the benchmark switches collection on and off around them, \`--collect-atstart=no\`).
  They hardly change from run to run, unlike times on a shared machine. Callgrind
  counts each step of a \`rep movsb\` copy as one instruction, which makes large copies
  look dearer than they are.
- Start-up ratios set two windows started the same way against each other, so that
  what Qt needs anyway (loading the libraries, the application object, the fonts) is
  in both.
- The pseudo-terminal carries bytes at once, with no baud rate: the click and reply
  figures are the program's own delays, not the line's.
- Checks that the measured runs did what they claim:$(checks)

## Reproduce

\`\`\`
tools/run-benchmarks.sh
\`\`\`

It installs what is missing (Debian 12: \`libbenchmark-dev\`, \`valgrind\`, \`jq\`),
configures \`$build\` with \`-DCMAKE_BUILD_TYPE=Release -DROVANTA_BENCH=ON\`, runs
everything (about five minutes on the machine above) and rewrites this file. The raw
results stay in \`$out\`; \`--report-only\` writes this file again from them. Single
parts:

\`\`\`
QT_QPA_PLATFORM=offscreen $bench/bench_window pad   # or startup, processes, click, replies
$bench/bench_functions
valgrind --tool=callgrind $bench/bench_startup panel   # or bare, text
valgrind --tool=callgrind --collect-atstart=no $bench/bench_window pad click replies
\`\`\`
EOF
}

if [ "${1:-}" != "--report-only" ]; then
    measure
fi
merge_runs
figures
{
    intro
    targets
    machine
    startup
    pad
    clicks
    replies
    functions
    missed
    method
} >"$doc"
echo "Wrote $doc"
