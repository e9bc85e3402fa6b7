/*
 * Turns a script or an argument list into the exact text that Windows and PowerShell read back
 * unchanged, and runs scripts to their end. Two separate quoting rules live here: one for the
 * Windows command line and one for literals inside a script. The quoting functions are pure, and
 * only run_powershell_script starts a process.
 */
#include "powershell.h"

#include <algorithm>
#include <iterator>

namespace stick {

std::string quote_windows_argument(std::string_view argument, bool always)
{
    const bool quote = always || argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (quote)
        out.push_back('"');
    // Backslashes are held back because their count in the output depends on what follows: before
    // an ordinary character they stay as they are, before a double quote they double.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Twice the run keeps the backslashes literal, and one more escapes the quote: a
            // single backslash before a quote comes out as three and the quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // In a quoted argument the closing quote comes next, so an undoubled final backslash would
    // escape it and run this argument into the next.
    out.append(quote ? backslashes * 2 : backslashes, '\\');
    if (quote)
        out.push_back('"');
    return out;
}

std::string windows_command_line(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const auto& argument : arguments) {
        // An empty first argument is written as two quote marks, so the line is no longer empty
        // and the separating space isn't lost.
        if (!line.empty())
            line.push_back(' ');
        line += quote_windows_argument(argument);
    }
    return line;
}

// For example, it's becomes 'it''s'. The result includes its own enclosing quotes, so it goes into
// a script as it is.
std::string powershell_literal(std::string_view text)
{
    static constexpr std::string_view quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
    std::string out = "'";
    while (!text.empty()) {
        const auto quote = std::find_if(std::begin(quotes), std::end(quotes),
                                        [&](std::string_view q) { return text.starts_with(q); });
        // The typographic quotes take three bytes in UTF-8 and are copied whole. Other text moves
        // one byte at a time, which can't match inside a character because no entry begins with a
        // continuation byte.
        const std::size_t take = quote == std::end(quotes) ? 1 : quote->size();
        out.append(text.substr(0, take));
        if (quote != std::end(quotes))
            out.append(*quote); // Doubled, it stands for itself inside the literal.
        text.remove_prefix(take);
    }
    out.push_back('\'');
    return out;
}

std::vector<std::string> powershell_arguments(std::string_view script)
{
    return {"-NoProfile", "-NonInteractive", "-Command", std::string(script)};
}

platform::IoResult<platform::Output> run_powershell_script(std::string_view script)
{
    platform::ProcessSpec spec;
    spec.program = "powershell";
    spec.args = powershell_arguments(script);
    spec.creation_flags = platform::create_no_window;
    spec.in.mode = platform::StreamMode::Null;
    spec.out.mode = platform::StreamMode::Pipe;
    spec.err.mode = platform::StreamMode::Pipe;
    auto child = platform::start_process(spec);
    if (!child)
        return tl::unexpected(child.error());
    return platform::wait_with_output(std::move(*child));
}

} // namespace stick
