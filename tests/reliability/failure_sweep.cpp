/*
 * Reduces a run's trace to lists of message boxes that the sweeps compare with the expected ones.
 * FirstFailure gives the index from which BoxesFrom can start, Classify turns each box into an
 * enum value, and Describe renders shown and expected lists alike as strings.
 */
#include "tests/reliability/failure_sweep.h"

namespace reliability {

Box Classify(const shelltest::TraceLine& messagebox) {
    const std::string text = messagebox.Text("text");
    const std::string caption = messagebox.Text("caption");
    // Both strings must match exactly, down to the "\n\r" order; any other wording ends up as
    // Other.
    if (text == "Kevés a szabad memória!\n\rZárjon be néhány alkalmazást,\n\rmajd próbálja újra." &&
        caption == "Figyelem!")
        return Box::OutOfMemory;
    if (text == "Hiba a file betöltésénél!" && caption == "Figyelem!")
        return Box::LoadFailure;
    // The caption is not compared here, so this text counts under any caption.
    if (text == "Biztosan ki akar lépni?")
        return Box::ExitQuestion;
    return Box::Other;
}

std::string Describe(const Boxes& boxes) {
    if (boxes.empty())
        return "(no box)";
    std::string s;
    for (Box b : boxes) {
        // Every name is non-empty, so an empty s means the first box.
        if (!s.empty())
            s += ", ";
        s += b == Box::OutOfMemory    ? "out-of-memory"
             : b == Box::LoadFailure  ? "load-failure"
             : b == Box::ExitQuestion ? "exit-question"
                                      : "other";
    }
    return s;
}

std::vector<shelltest::TraceLine> ReadTrace(const std::string& path) {
    return shelltest::ReadTrace(path);
}

std::vector<shelltest::TraceLine> Failures(const std::vector<shelltest::TraceLine>& trace) {
    std::vector<shelltest::TraceLine> out;
    for (const shelltest::TraceLine& line : trace)
        if (line.event == "fail")
            out.push_back(line);
    return out;
}

Boxes BoxesFrom(const std::vector<shelltest::TraceLine>& trace, std::size_t from) {
    Boxes boxes;
    // With from == trace.size(), FirstFailure's result when nothing failed, the loop never runs
    // and the list is empty.
    for (std::size_t i = from; i < trace.size(); ++i)
        if (trace[i].event == "messagebox")
            boxes.push_back(Classify(trace[i]));
    return boxes;
}

std::size_t FirstFailure(const std::vector<shelltest::TraceLine>& trace) {
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].event == "fail")
            return i;
    return trace.size();
}

} // namespace reliability
