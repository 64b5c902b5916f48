/*
 * Parses a program's console into its set-up check, one FrameReport per complete three-line
 * report, and the text left behind them; reports are read only behind a matched set-up, with a
 * ConsoleCursor stepping over each report's fixed text and numbers in order.
 */
#include "encode_run.h"

long long EncodeRun::reportedBytes() const
{
    long long sum = 0;
    for (const FrameReport &frame : frames) {
        sum += frame.size;
    }
    return sum;
}

Geometry geometryOf(const Program &program) { return {program.width, program.height}; }

namespace {

// Reads a console from the front, piece by piece.
class ConsoleCursor {
public:
    // Keeps a reference to the text, which must outlive the cursor.
    ConsoleCursor(const std::string &text, size_t at) : text_(text), at_(at) {}
    size_t at() const { return at_; }

    bool take(const std::string &expected)
    {
        if (text_.compare(at_, expected.size(), expected) != 0) {
            return false;
        }
        at_ += expected.size();
        return true;
    }

    // A decimal number with an optional minus sign, as printf's %ld writes it.
    bool takeNumber(long long *value)
    {
        size_t end = at_ + (at_ < text_.size() && text_[at_] == '-' ? 1 : 0);
        const size_t digits = end;
        // At most 18 digits, so std::stoll cannot overflow; a longer number leaves digits behind
        // and the next take fails.
        while (end < text_.size() && end - digits < 18 && text_[end] >= '0' && text_[end] <= '9') {
            end++;
        }
        // A lone minus sign or no digit at all fails without moving the cursor.
        if (end == digits) {
            return false;
        }
        *value = std::stoll(text_.substr(at_, end - at_));
        at_ = end;
        return true;
    }

    bool takeChar(char *value)
    {
        if (at_ >= text_.size()) {
            return false;
        }
        *value = text_[at_++];
        return true;
    }

private:
    const std::string &text_;
    size_t at_;
};

// Splits the console behind the set-up into the frame reports and what follows them.
void readFrameReports(const std::string &console, EncodeRun *run)
{
    size_t whole = 0; // end of the last whole report
    // Report i must carry index i in both of its numbered lines; the first report that is missing,
    // cut short or numbered otherwise ends the loop.
    for (int i = 0;; i++) {
        const std::string index = std::to_string(i);
        ConsoleCursor cursor(console, whole);
        FrameReport frame = {i, 0, 0, '\0'};
        if (!cursor.take("Encode frame " + index + "!\r\nJPEG Encode frame " + index + ": size = ") ||
            !cursor.takeNumber(&frame.jpegSize) || !cursor.take("\r\nMPEG4/H264 Encode frame " + index + ": size = ") ||
            !cursor.takeNumber(&frame.size) || !cursor.take(", frame type = ") || !cursor.takeChar(&frame.type) ||
            !cursor.take("\r\n")) {
            break;
        }
        run->frames.push_back(frame);
        // whole moves only after a complete report, so a partial one stays entire in afterFrames.
        whole = cursor.at();
    }
    run->afterFrames = console.substr(whole);
}

} // namespace

EncodeRun readEncodeRun(const ProcessResult &process)
{
    EncodeRun run;
    run.process = process;
    std::string rest;
    run.setUp = startsWithNormalSetUp(run.process.out, &rest);
    // Without the set-up, frames and afterFrames stay empty.
    if (run.setUp) {
        readFrameReports(rest, &run);
    }
    return run;
}

EncodeRun runEncode(const Program &program, const std::string &in, const std::string &out, const std::string &count,
                    const ProcessOptions &options)
{
    return readEncodeRun(runProcess({program.path, in, out, count}, options));
}
