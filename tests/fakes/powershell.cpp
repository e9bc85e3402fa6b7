// A stand-in for Windows PowerShell on machines that have none.
//
// Its fixture is the directory named by FAKE_POWERSHELL_DIR. Every call appends its argument list
// as one JSON array line to calls.jsonl, and to progress-seen.jsonl what the progress file of the
// writer it started last held at that moment (a JSON string; null before any start, or when the
// file is missing).
//
// The script (the argument after -Command) is carried out statement by statement, as PowerShell
// reads it, with code of its own so that a quoting fault in the program shows: single-quoted
// literals end at any of the five single quote characters (' and U+2018 to U+201B), two of them in
// a row standing for the second. It knows these statements:
//   $ErrorActionPreference = 'Stop'   later errors end the script with exit code 1; without it
//                                     a failed cmdlet only leaves its variable null
//   $v = 7
//   $v = Get-Disk -Number $d          the disk from disks.json, an array of objects (Number,
//                                     BusType, IsBoot, IsSystem, ...); an error when it isn't there
//   $v = Start-Process -FilePath '...' -ArgumentList '...','...' -Verb RunAs -WindowStyle Hidden
//       -PassThru -Wait               see below
//   exit $v.ExitCode
//   if (condition) { statements }     with -eq, -ne (text compared without regard to case), -not,
//                                     -and, -or, $v.Property, literals, $true, $false, $null
//   throw '...'                       the text on stderr, exit code 1
// At the first statement of another kind the script is sorted into a kind: get-disk, prepare,
// restore, start-process or other. For that kind, <kind>.stdout and <kind>.stderr are copied to
// the streams when they exist, and <kind>.exit holds the exit code (0 when absent); that ends the
// call. A prepare script that gets that far would change the disk: the number its statement names
// is appended to changed.txt.
//
// Start-Process joins the elements with spaces into a command line and splits that again by the
// Windows rules. start-process.consent then says what the user does at the prompt:
//   allow (also when the file is absent): appends [file, arguments...] to started.jsonl, runs the
//       file with those arguments and the fake's own streams; its process's ExitCode is the file's;
//   record: as allow, but the file is not run and its ExitCode is 0 (for a file that must not run);
//   refuse: the system's error on stderr, and the cmdlet fails;
//   vanish: nothing runs and the script exits 0.
// A Start-Process statement of another shape prints "fake powershell: unreadable Start-Process
// script" and exits 1.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "start.h"

namespace {

using Value = nlohmann::json;

std::string slurp(const std::string& path, bool& found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void append_line(const std::string& path, const std::string& line)
{
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << line << '\n';
}

std::string dump(const Value& value)
{
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string kind_of(const std::string& script)
{
    if (script.rfind("Get-Disk", 0) == 0)
        return "get-disk";
    if (script.rfind("Update-Disk", 0) == 0)
        return "restore";
    if (script.find("Start-Process") != std::string::npos)
        return "start-process";
    if (script.find("-IsOffline $true") != std::string::npos)
        return "prepare";
    return "other";
}

// The byte length of a single quote character at pos (' or U+2018 to U+201B in UTF-8), 0 for none.
std::size_t single_quote_at(const std::string& text, std::size_t pos)
{
    if (pos < text.size() && text[pos] == '\'')
        return 1;
    if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
        static_cast<unsigned char>(text[pos + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[pos + 2]);
        if (last >= 0x98 && last <= 0x9B)
            return 3;
    }
    return 0;
}

// Reads a single-quoted literal at pos and moves pos past it.
std::optional<std::string> literal(const std::string& text, std::size_t& pos)
{
    std::size_t quote = single_quote_at(text, pos);
    if (quote == 0)
        return std::nullopt;
    pos += quote;
    std::string value;
    while (pos < text.size()) {
        quote = single_quote_at(text, pos);
        if (quote == 0) {
            value.push_back(text[pos++]);
            continue;
        }
        const std::size_t next = single_quote_at(text, pos + quote);
        if (next == 0) {
            pos += quote;
            return value;
        }
        value.append(text, pos + quote, next);
        pos += quote + next;
    }
    return std::nullopt;
}

// The statements of a script (or of a block): split at each ";" outside literals, strings,
// braces and parentheses.
std::vector<std::string> statements(const std::string& script)
{
    std::vector<std::string> list;
    std::string current;
    int depth = 0;
    std::size_t pos = 0;
    while (pos < script.size()) {
        const std::size_t start = pos;
        if (single_quote_at(script, pos) != 0) {
            if (!literal(script, pos))
                pos = script.size();
            current.append(script, start, pos - start);
            continue;
        }
        const char c = script[pos++];
        if (c == '"') {
            while (pos < script.size() && script[pos] != '"')
                pos += script[pos] == '`' ? 2 : 1;
            pos = std::min(pos + 1, script.size());
            current.append(script, start, pos - start);
            continue;
        }
        if (c == '{' || c == '(')
            ++depth;
        if (c == '}' || c == ')')
            --depth;
        if (c == ';' && depth == 0) {
            list.push_back(trim(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!trim(current).empty())
        list.push_back(trim(current));
    return list;
}

bool expect(const std::string& text, std::size_t& pos, const std::string& word)
{
    if (text.compare(pos, word.size(), word) != 0)
        return false;
    pos += word.size();
    return true;
}

void skip_spaces(const std::string& text, std::size_t& pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
}

// How a Windows program's start-up code splits its command line into arguments.
std::vector<std::string> split_command_line(const std::string& line)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            return arguments;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    argument.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(run, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(line[i++]);
            }
        }
        arguments.push_back(argument);
    }
}

// Where the script ends: its exit code.
struct Exit {
    int code;
};

class Interpreter {
public:
    Interpreter(std::string dir, std::string kind) : m_dir(std::move(dir)), m_kind(std::move(kind)) {}

    int run(const std::string& script)
    {
        const auto ended = block(script);
        return ended ? ended->code : 0;
    }

private:
    std::optional<Exit> block(const std::string& text)
    {
        for (const auto& statement : statements(text))
            if (auto ended = carry_out(statement))
                return ended;
        return std::nullopt;
    }

    std::optional<Exit> carry_out(const std::string& statement)
    {
        std::size_t pos = 0;
        if (expect(statement, pos, "throw ")) {
            const auto text = literal(statement, pos);
            std::cerr << (text ? *text : "ScriptHalted") << '\n';
            return Exit{1};
        }
        if (expect(statement, pos, "exit ")) {
            const auto code = operand(statement, pos);
            return Exit{code.is_number_integer() ? code.get<int>() : 0};
        }
        if (expect(statement, pos, "if (")) {
            const auto close = statement.find(") {", pos);
            if (close == std::string::npos || statement.back() != '}')
                return canned(statement);
            const std::string condition = statement.substr(0, close);
            const bool holds = truthy(expression(condition, pos));
            skip_spaces(condition, pos);
            if (pos != condition.size())
                return canned(statement); // A condition of another kind.
            if (holds)
                return block(statement.substr(close + 3, statement.size() - close - 4));
            return std::nullopt;
        }
        if (expect(statement, pos, "$")) {
            const auto eq = statement.find(" = ", pos);
            if (eq == std::string::npos)
                return canned(statement);
            const std::string name = lower(statement.substr(pos, eq - pos));
            return assign(name, statement, eq + 3);
        }
        return canned(statement);
    }

    std::optional<Exit> assign(const std::string& name, const std::string& statement, std::size_t pos)
    {
        if (name == "erroractionpreference") {
            const auto value = literal(statement, pos);
            m_stop = value && lower(*value) == "stop";
            return std::nullopt;
        }
        if (statement.find_first_not_of("0123456789", pos) == std::string::npos && pos < statement.size()) {
            m_vars[name] = std::stoll(statement.substr(pos));
            return std::nullopt;
        }
        if (expect(statement, pos, "Get-Disk -Number ")) {
            const auto number = operand(statement, pos);
            m_vars[name] = nullptr;
            bool found = false;
            const auto disks = Value::parse(slurp(m_dir + "/disks.json", found), nullptr, false);
            if (disks.is_array())
                for (const auto& disk : disks)
                    if (disk.value("Number", Value()) == number)
                        m_vars[name] = disk;
            if (m_vars[name].is_null())
                return fail("Get-Disk : No MSFT_Disk objects found with property 'Number' equal to '" + dump(number) +
                            "'.  Verify the value of the property and retry.");
            return std::nullopt;
        }
        if (statement.compare(pos, 14, "Start-Process ") == 0)
            return start_process(name, statement.substr(pos));
        return canned(statement);
    }

    // A cmdlet's error: it ends the script when errors stop it, else the script goes on.
    std::optional<Exit> fail(const std::string& text)
    {
        std::cerr << text << '\n';
        if (m_stop)
            return Exit{1};
        return std::nullopt;
    }

    std::optional<Exit> start_process(const std::string& name, const std::string& statement)
    {
        m_vars[name] = nullptr;
        std::size_t pos = 0;
        std::optional<std::string> file;
        std::vector<std::string> elements;
        bool readable = expect(statement, pos, "Start-Process -FilePath ") && (file = literal(statement, pos)) &&
                        expect(statement, pos, " -ArgumentList ");
        while (readable) {
            auto element = literal(statement, pos);
            readable = element.has_value();
            if (element)
                elements.push_back(*element);
            if (!expect(statement, pos, ","))
                break;
        }
        if (!readable || statement.substr(pos) != " -Verb RunAs -WindowStyle Hidden -PassThru -Wait") {
            std::cerr << "fake powershell: unreadable Start-Process script\n";
            return Exit{1};
        }

        bool found = false;
        const std::string consent = trim(slurp(m_dir + "/start-process.consent", found));
        if (consent == "refuse")
            return fail("Start-Process : This command cannot be run due to the error: The operation was canceled "
                        "by the user.");
        if (consent == "vanish")
            return Exit{0};

        std::string line;
        for (const auto& element : elements)
            line += (line.empty() ? "" : " ") + element;
        std::vector<std::string> argv{*file};
        for (auto& argument : split_command_line(line))
            argv.push_back(argument);
        append_line(m_dir + "/started.jsonl", dump(Value(argv)));
        if (consent == "record") {
            m_vars[name] = {{"ExitCode", 0}};
            return std::nullopt;
        }
        const auto code = run_file(*file, line, argv);
        if (!code)
            return fail("Start-Process : This command cannot be run because the file cannot be found.");
        m_vars[name] = {{"ExitCode", *code}};
        return std::nullopt;
    }

    // The outcome the fixture gives for the rest of the script.
    Exit canned(const std::string& statement)
    {
        if (m_kind == "prepare") {
            const auto at = statement.find("-Number ");
            std::size_t pos = at == std::string::npos ? statement.size() : at + 8;
            append_line(m_dir + "/changed.txt", dump(operand(statement, pos)));
        }
        bool found = false;
        std::cout << slurp(m_dir + "/" + m_kind + ".stdout", found) << std::flush;
        std::cerr << slurp(m_dir + "/" + m_kind + ".stderr", found) << std::flush;
        const std::string code = slurp(m_dir + "/" + m_kind + ".exit", found);
        return Exit{found ? std::atoi(code.c_str()) : 0};
    }

    // condition: term { (-and | -or) term }, evaluated left to right as PowerShell does.
    Value expression(const std::string& text, std::size_t& pos)
    {
        bool value = truthy(term(text, pos));
        while (true) {
            skip_spaces(text, pos);
            if (expect(text, pos, "-and "))
                value = truthy(term(text, pos)) && value;
            else if (expect(text, pos, "-or "))
                value = truthy(term(text, pos)) || value;
            else
                return value;
        }
    }

    // term: -not term | operand [ (-eq | -ne) operand ]
    Value term(const std::string& text, std::size_t& pos)
    {
        skip_spaces(text, pos);
        if (expect(text, pos, "-not "))
            return !truthy(term(text, pos));
        const Value left = operand(text, pos);
        skip_spaces(text, pos);
        for (const bool equal : {true, false}) {
            if (expect(text, pos, equal ? "-eq " : "-ne ")) {
                const Value right = operand(text, pos);
                return same(left, right) == equal;
            }
        }
        return left;
    }

    // $v, $v.Property, $true, $false, $null, a number or a single-quoted literal.
    Value operand(const std::string& text, std::size_t& pos)
    {
        skip_spaces(text, pos);
        if (auto value = literal(text, pos))
            return *value;
        std::size_t end = pos;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '$' ||
                                     text[end] == '.' || text[end] == '_'))
            ++end;
        const std::string word = lower(text.substr(pos, end - pos));
        pos = end;
        if (word.empty())
            return nullptr;
        if (word.find_first_not_of("0123456789") == std::string::npos)
            return std::stoll(word);
        if (word == "$true" || word == "$false")
            return word == "$true";
        const auto dot = word.find('.');
        const auto found = m_vars.find(word.substr(1, dot == std::string::npos ? std::string::npos : dot - 1));
        const Value variable = found == m_vars.end() ? Value() : found->second;
        if (dot == std::string::npos)
            return variable;
        if (!variable.is_object())
            return nullptr;
        for (const auto& [key, value] : variable.items())
            if (lower(key) == word.substr(dot + 1))
                return value;
        return nullptr;
    }

    static bool truthy(const Value& value)
    {
        if (value.is_boolean())
            return value.get<bool>();
        if (value.is_number())
            return value.get<double>() != 0;
        if (value.is_string())
            return !value.get<std::string>().empty();
        return !value.is_null();
    }

    static bool same(const Value& left, const Value& right)
    {
        if (left.is_string() && right.is_string())
            return lower(left.get<std::string>()) == lower(right.get<std::string>());
        return left == right;
    }

    std::string m_dir;
    std::string m_kind;
    bool m_stop = false;
    std::map<std::string, Value> m_vars;
};

// What the progress file of the writer started last holds now.
Value progress_seen(const std::string& dir)
{
    std::ifstream in(dir + "/started.jsonl");
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    const auto started = Value::parse(last, nullptr, false);
    if (!started.is_array())
        return nullptr;
    for (std::size_t i = 0; i + 1 < started.size(); ++i) {
        if (started[i] == "--progress") {
            bool found = false;
            const std::string text = slurp(started[i + 1].get<std::string>(), found);
            return found ? Value(text) : Value();
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = fake_arguments(argc, argv);
    const char* dir_env = std::getenv("FAKE_POWERSHELL_DIR");
    if (dir_env == nullptr)
        return 0;
    const std::string dir = dir_env;

    append_line(dir + "/calls.jsonl", dump(Value(args)));
    append_line(dir + "/progress-seen.jsonl", dump(progress_seen(dir)));

    std::string script;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-Command")
            script = args[i + 1];
    return Interpreter(dir, kind_of(script)).run(script);
}
