/*
 * Turns the text of an effect into an EFFECT_DECLARATION in one pass, with one token of lookahead.
 * ParseEffect makes a PARSER, which pulls tokens from its LEXER and appends finished parameters,
 * programs and techniques to the declaration. Program bodies are not split into tokens: the lexer
 * hands them over as raw text, found by counting braces. Whatever is wrong throws a PARSE_ERROR,
 * so the first error ends the reading and ParseEffect turns it into a message. Names used by
 * passes are checked after the whole text is read, so a technique may stand before its programs
 * and parameters.
 */
#include "platform/graphics/effect_parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

// At the end of the text the kind is END and the text stays empty. The parser relies on this:
// comparing the text with a keyword or symbol fails there without a separate test for the end.
struct TOKEN {
    enum KIND { END, NAME, NUMBER, SYMBOL } kind = END;
    std::string text;
    int line = 1;
};

// The position and the line number move together; code that advances over a newline must count it,
// or later error messages name the wrong line.
class LEXER {
public:
    explicit LEXER(const std::string& text) : m_Text(text) {}

    TOKEN Next()
    {
        SkipSpace();
        TOKEN token;
        token.line = m_Line;
        if (m_At >= m_Text.size())
            return token;
        char c = m_Text[m_At];
        // The casts to uint8_t matter: the character functions are undefined for negative values,
        // which a signed char gives for bytes from 0x80.
        if (std::isalpha(uint8_t(c)) || c == '_') {
            size_t start = m_At;
            while (m_At < m_Text.size() && (std::isalnum(uint8_t(m_Text[m_At])) || m_Text[m_At] == '_'))
                ++m_At;
            token.kind = TOKEN::NAME;
            token.text = m_Text.substr(start, m_At - start);
        } else if (std::isdigit(uint8_t(c)) || ((c == '-' || c == '+' || c == '.') && m_At + 1 < m_Text.size() &&
                                                (std::isdigit(uint8_t(m_Text[m_At + 1])) || m_Text[m_At + 1] == '.'))) {
            // The first character is taken untested, as it may be a sign. This also means the look
            // back at m_At - 1 below stays inside the token.
            size_t start = m_At++;
            // Letters are taken too, so that suffixes and exponents stay in the token: "0.5f" and
            // "1e-3" are one token each. A sign continues a number only right after e or E, so
            // "1-2" gives "1" and "-2". Malformed text such as "1.2.3" is also gathered whole here
            // and refused later by Number.
            while (m_At < m_Text.size() && (std::isalnum(uint8_t(m_Text[m_At])) || m_Text[m_At] == '.' ||
                                            ((m_Text[m_At] == '-' || m_Text[m_At] == '+') &&
                                             (m_Text[m_At - 1] == 'e' || m_Text[m_At - 1] == 'E'))))
                ++m_At;
            token.kind = TOKEN::NUMBER;
            token.text = m_Text.substr(start, m_At - start);
        } else {
            token.kind = TOKEN::SYMBOL;
            token.text = std::string(1, c);
            ++m_At;
        }
        return token;
    }

    TOKEN Peek()
    {
        // Both position and line are put back, since Next may have skipped newlines on its way to
        // the token.
        size_t at = m_At;
        int line = m_Line;
        TOKEN token = Next();
        m_At = at;
        m_Line = line;
        return token;
    }

    // The text after an opening brace up to its matching closing brace.
    bool RawBlock(std::string& block)
    {
        // The caller has already consumed the opening brace, so the depth starts at 1. For "a { b
        // } c }" it goes 1, 2, 1, 0 and the block is "a { b } c ".
        int depth = 1;
        size_t start = m_At;
        while (m_At < m_Text.size()) {
            char c = m_Text[m_At];
            // Comments are stepped over so that braces in them do not count. They remain in the
            // block, which is cut from the text as it stands.
            if (c == '/' && m_At + 1 < m_Text.size() && (m_Text[m_At + 1] == '/' || m_Text[m_At + 1] == '*')) {
                SkipComment();
                continue;
            }
            if (c == '\n')
                ++m_Line;
            else if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0) {
                block = m_Text.substr(start, m_At - start);
                ++m_At;
                return true;
            }
            ++m_At;
        }
        // The text ended with a brace still open; the block is left untouched and the caller
        // reports the error.
        return false;
    }

    int Line() const { return m_Line; }

private:
    void SkipComment()
    {
        // A line comment stops before its newline, which the caller then counts.
        if (m_Text[m_At + 1] == '/') {
            while (m_At < m_Text.size() && m_Text[m_At] != '\n')
                ++m_At;
            return;
        }
        m_At += 2;
        while (m_At < m_Text.size() && !(m_Text[m_At] == '*' && m_At + 1 < m_Text.size() && m_Text[m_At + 1] == '/')) {
            if (m_Text[m_At] == '\n')
                ++m_Line;
            ++m_At;
        }
        // An unclosed comment runs to the end of the text; the minimum keeps the position from
        // passing it.
        m_At = std::min(m_Text.size(), m_At + 2);
    }

    void SkipSpace()
    {
        while (m_At < m_Text.size()) {
            char c = m_Text[m_At];
            if (c == '\n') {
                ++m_Line;
                ++m_At;
            } else if (std::isspace(uint8_t(c))) {
                ++m_At;
            } else if (c == '/' && m_At + 1 < m_Text.size() && (m_Text[m_At + 1] == '/' || m_Text[m_At + 1] == '*')) {
                SkipComment();
            } else {
                break;
            }
        }
    }

    // A reference, not a copy: the text must outlive the lexer.
    const std::string& m_Text;
    size_t m_At = 0;
    int m_Line = 1;
};

struct PARSE_ERROR {
    int line;
    std::string message;
};

class PARSER {
public:
    PARSER(const std::string& text, const EFFECT_NAME_TABLES& names) : m_Lexer(text), m_Names(names) {}

    void Parse(EFFECT_DECLARATION& effect)
    {
        for (;;) {
            TOKEN token = m_Lexer.Next();
            if (token.kind == TOKEN::END)
                break;
            if (token.text == "shared") {
                Expect("parameter");
                ParseParameter(effect, true);
            } else if (token.text == "parameter") {
                ParseParameter(effect, false);
            } else if (token.text == "common") {
                std::string block;
                Expect("{");
                if (!m_Lexer.RawBlock(block))
                    Fail(token.line, "unclosed common block");
                // Several common blocks are joined in the order they appear. The newline keeps the
                // last line of one, perhaps a line comment or a directive, from running into what
                // follows.
                effect.common += block + "\n";
            } else if (token.text == "vertex" || token.text == "pixel") {
                EFFECT_PROGRAM_DECLARATION program;
                program.pixel = token.text == "pixel";
                program.name = Name();
                Expect("{");
                // Read straight after the opening brace, so this is the line on which the
                // program's text begins. RawBlock moves the count on, so it must be taken before
                // that call.
                program.line = m_Lexer.Line();
                if (!m_Lexer.RawBlock(program.text))
                    Fail(token.line, "unclosed program \"" + program.name + "\"");
                // Vertex and pixel programs share one set of names: a pixel program may not reuse
                // the name of a vertex program.
                for (const EFFECT_PROGRAM_DECLARATION& other : effect.programs)
                    if (other.name == program.name)
                        Fail(token.line, "program \"" + program.name + "\" declared twice");
                effect.programs.push_back(std::move(program));
            } else if (token.text == "technique") {
                ParseTechnique(effect);
            } else {
                Fail(token.line, "unexpected \"" + token.text + "\"");
            }
        }
        // Must come after the loop, when all declarations are known.
        Check(effect);
    }

private:
    // Never returns, so callers can go on as if the condition they tested holds.
    [[noreturn]] void Fail(int line, const std::string& message) { throw PARSE_ERROR{line, message}; }

    void Expect(const char* text)
    {
        TOKEN token = m_Lexer.Next();
        if (token.text != text)
            Fail(token.line, std::string("expected \"") + text + "\" but found \"" + token.text + "\"");
    }

    std::string Name()
    {
        TOKEN token = m_Lexer.Next();
        if (token.kind != TOKEN::NAME)
            Fail(token.line, "expected a name but found \"" + token.text + "\"");
        return token.text;
    }

    // Accepts true and false as 1 and 0, so booleans go through the same path as numbers.
    float Number()
    {
        TOKEN token = m_Lexer.Next();
        if (token.kind == TOKEN::NAME && (token.text == "true" || token.text == "TRUE"))
            return 1.0f;
        if (token.kind == TOKEN::NAME && (token.text == "false" || token.text == "FALSE"))
            return 0.0f;
        std::string text = token.text;
        // strtof does not take the suffix of "0.5f" and would stop at it, so it is removed before
        // the test that the whole text was used.
        if (!text.empty() && (text.back() == 'f' || text.back() == 'F'))
            text.pop_back();
        char* end = nullptr;
        float value = std::strtof(text.c_str(), &end);
        // The kind is tested as well because an empty or non-numeric token could otherwise pass as
        // fully read. A value too large for a float, such as "1e99", becomes infinite and is
        // refused.
        if (token.kind != TOKEN::NUMBER || !end || *end != '\0' || !std::isfinite(value))
            Fail(token.line, "expected a number but found \"" + token.text + "\"");
        return value;
    }

    uint32_t UnsignedNumber()
    {
        // Number consumes the token, so its line is fetched beforehand for the message.
        int line = m_Lexer.Peek().line;
        float value = Number();
        // The range is tested first: converting a negative or too large float to uint32_t is
        // undefined. The last test then refuses fractions, as 2.5 converts to 2 and back to 2.0.
        if (value < 0 || value > 65536 || value != float(uint32_t(value)))
            Fail(line, "expected a whole number");
        return uint32_t(value);
    }

    // Called with the word "parameter" already consumed. The optional parts must come in the order
    // count, semantic, value; `token` holds the next unread piece, and each part that is present
    // replaces it with the one after.
    void ParseParameter(EFFECT_DECLARATION& effect, bool shared)
    {
        static const struct {
            const char* name;
            EFFECT_TYPE type;
        } types[] = {{"bool", EFFECT_TYPE::BOOL},         {"int", EFFECT_TYPE::INT},
                     {"float", EFFECT_TYPE::FLOAT},       {"float2", EFFECT_TYPE::FLOAT2},
                     {"float3", EFFECT_TYPE::FLOAT3},     {"float4", EFFECT_TYPE::FLOAT4},
                     {"float4x4", EFFECT_TYPE::FLOAT4X4}, {"texture", EFFECT_TYPE::TEXTURE},
                     {"texturecube", EFFECT_TYPE::TEXTURE_CUBE}, {"texture3d", EFFECT_TYPE::TEXTURE_3D}};
        EFFECT_PARAMETER_DECLARATION parameter;
        parameter.shared = shared;
        TOKEN typeToken = m_Lexer.Next();
        bool known = false;
        for (const auto& entry : types)
            if (typeToken.text == entry.name) {
                parameter.type = entry.type;
                known = true;
            }
        if (!known)
            Fail(typeToken.line, "unknown parameter type \"" + typeToken.text + "\"");
        parameter.name = Name();
        for (const EFFECT_PARAMETER_DECLARATION& other : effect.parameters)
            if (other.name == parameter.name)
                Fail(typeToken.line, "parameter \"" + parameter.name + "\" declared twice");
        TOKEN token = m_Lexer.Next();
        if (token.text == "[") {
            parameter.elements = UnsignedNumber();
            // A count of 0 is refused because the declaration uses 0 to mean that the parameter is
            // no array.
            if (parameter.elements == 0 || EffectTypeIsTexture(parameter.type))
                Fail(token.line, "bad array size of \"" + parameter.name + "\"");
            Expect("]");
            token = m_Lexer.Next();
        }
        if (token.text == ":") {
            parameter.semantic = Name();
            token = m_Lexer.Next();
        }
        if (token.text == "=") {
            if (EffectTypeIsTexture(parameter.type))
                Fail(token.line, "a texture parameter takes no value");
            // Peeked rather than read, because without a brace this token is the value itself and
            // Number must still find it.
            if (m_Lexer.Peek().text == "{") {
                m_Lexer.Next();
                for (;;) {
                    // At least one number is needed, and one after each comma: "{}" and "{1,}"
                    // both fail here.
                    parameter.initial.push_back(Number());
                    TOKEN separator = m_Lexer.Next();
                    if (separator.text == "}")
                        break;
                    if (separator.text != ",")
                        Fail(separator.line, "expected \",\" or \"}\"");
                }
            } else {
                parameter.initial.push_back(Number());
            }
            // A plain parameter has 0 elements but room for one, hence the maximum. A float3 with
            // a count of 2 takes up to 3 * 2 = 6 values; fewer are accepted and kept as given,
            // without filling up.
            size_t capacity = size_t(EffectTypeFloats(parameter.type)) * std::max(1u, parameter.elements);
            if (parameter.initial.size() > capacity)
                Fail(token.line, "too many values for \"" + parameter.name + "\"");
            token = m_Lexer.Next();
        }
        if (token.text != ";")
            Fail(token.line, "expected \";\" after parameter \"" + parameter.name + "\"");
        effect.parameters.push_back(std::move(parameter));
    }

    void ParseTechnique(EFFECT_DECLARATION& effect)
    {
        EFFECT_TECHNIQUE_DECLARATION technique;
        technique.name = Name();
        Expect("{");
        for (;;) {
            TOKEN token = m_Lexer.Next();
            if (token.text == "}")
                break;
            // The end of the text also lands here, as its empty text is not "pass".
            if (token.text != "pass")
                Fail(token.line, "expected \"pass\" or \"}\" in technique \"" + technique.name + "\"");
            EFFECT_PASS_DECLARATION pass;
            pass.name = Name();
            Expect("{");
            ParsePass(pass);
            technique.passes.push_back(std::move(pass));
        }
        effect.techniques.push_back(std::move(technique));
    }

    // Reads statements up to and including the closing brace of the pass. Each branch leaves its
    // semicolon unread for the shared Expect at the bottom of the loop.
    void ParsePass(EFFECT_PASS_DECLARATION& pass)
    {
        for (;;) {
            TOKEN token = m_Lexer.Next();
            if (token.text == "}")
                return;
            if (token.kind == TOKEN::END)
                Fail(token.line, "unclosed pass \"" + pass.name + "\"");
            if (token.text == "vertex" || token.text == "pixel") {
                Expect("=");
                (token.text == "vertex" ? pass.vertexProgram : pass.pixelProgram) = Name();
            } else if (token.text == "state") {
                EFFECT_STATE_ASSIGNMENT assignment;
                assignment.state = Name();
                // Upper case before the lookup, so that "zenable" and "ZENABLE" are the same
                // state, stored in one spelling.
                std::transform(assignment.state.begin(), assignment.state.end(), assignment.state.begin(), ::toupper);
                uint32_t number = 0;
                // The lookup only proves that the state is known; its number is dropped and the
                // name is stored.
                if (!m_Names.state(assignment.state, number))
                    Fail(token.line, "unknown render state \"" + assignment.state + "\"");
                Expect("=");
                // Names are looked up in the value table, except the true and false words, which
                // Number reads as 1 and 0. Numbers are clamped to what 32 bits can hold, then go
                // through int64_t, as converting a negative float straight to unsigned is
                // undefined: -1 becomes 4294967295.
                TOKEN value = m_Lexer.Peek();
                if (value.kind == TOKEN::NAME && value.text != "TRUE" && value.text != "FALSE" && value.text != "true" &&
                    value.text != "false") {
                    m_Lexer.Next();
                    std::string upper = value.text;
                    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                    if (!m_Names.value(upper, assignment.value))
                        Fail(value.line, "unknown state value \"" + value.text + "\"");
                } else {
                    // Numbers are stored as the device's 32-bit words (negative ones wrap).
                    assignment.value = uint32_t(int64_t(std::clamp(Number(), -2147483648.0f, 4294967040.0f)));
                }
                pass.states.push_back(assignment);
            } else if (token.text == "sampler") {
                EFFECT_SAMPLER_BINDING binding;
                binding.sampler = UnsignedNumber();
                if (binding.sampler >= 16)
                    Fail(token.line, "sampler index out of range");
                Expect("=");
                binding.parameter = Name();
                // Options may come in any order, and a later one overrides an earlier one of its
                // kind. The loop also ends on a missing semicolon, since the empty text at the end
                // matches no option and fails.
                while (m_Lexer.Peek().text != ";") {
                    TOKEN option = m_Lexer.Next();
                    uint32_t address = 0;
                    if (option.text == "point")
                        binding.linear = false;
                    else if (option.text == "linear")
                        binding.linear = true;
                    else if ((option.text == "clamp" || option.text == "wrap" || option.text == "mirror") &&
                             m_Names.value(option.text == "clamp"  ? "CLAMP"
                                           : option.text == "wrap" ? "WRAP"
                                                                   : "MIRROR",
                                           address))
                        binding.address = address;
                    else
                        Fail(option.line, "unknown sampler option \"" + option.text + "\"");
                }
                pass.samplers.push_back(binding);
            } else {
                Fail(token.line, "unexpected \"" + token.text + "\" in pass \"" + pass.name + "\"");
            }
            Expect(";");
        }
    }

    // Names used by passes must exist, with the right kinds.
    void Check(const EFFECT_DECLARATION& effect)
    {
        // The kind must match as well as the name, so a pixel program named as a pass's vertex
        // program counts as missing.
        auto program = [&](const std::string& name, bool pixel) {
            for (const EFFECT_PROGRAM_DECLARATION& p : effect.programs)
                if (p.name == name && p.pixel == pixel)
                    return true;
            return false;
        };
        for (const EFFECT_TECHNIQUE_DECLARATION& technique : effect.techniques) {
            if (technique.passes.empty())
                Fail(0, "technique \"" + technique.name + "\" has no pass");
            for (const EFFECT_PASS_DECLARATION& pass : technique.passes) {
                // An empty name means the pass sets no program of that kind, which is allowed.
                if (!pass.vertexProgram.empty() && !program(pass.vertexProgram, false))
                    Fail(0, "no vertex program \"" + pass.vertexProgram + "\"");
                if (!pass.pixelProgram.empty() && !program(pass.pixelProgram, true))
                    Fail(0, "no pixel program \"" + pass.pixelProgram + "\"");
                for (const EFFECT_SAMPLER_BINDING& binding : pass.samplers) {
                    bool found = false;
                    // A parameter of the right name but not of a texture type does not count.
                    for (const EFFECT_PARAMETER_DECLARATION& p : effect.parameters)
                        found = found || (p.name == binding.parameter && EffectTypeIsTexture(p.type));
                    if (!found)
                        Fail(0, "no texture parameter \"" + binding.parameter + "\"");
                }
            }
        }
    }

    LEXER m_Lexer;
    const EFFECT_NAME_TABLES& m_Names;
};

} // namespace

uint32_t EffectTypeFloats(EFFECT_TYPE type)
{
    // Bool and int count as one float because initial values of every type are kept as floats.
    switch (type) {
    case EFFECT_TYPE::BOOL:
    case EFFECT_TYPE::INT:
    case EFFECT_TYPE::FLOAT:
        return 1;
    case EFFECT_TYPE::FLOAT2:
        return 2;
    case EFFECT_TYPE::FLOAT3:
        return 3;
    case EFFECT_TYPE::FLOAT4:
        return 4;
    case EFFECT_TYPE::FLOAT4X4:
        return 16;
    default:
        return 0;
    }
}

bool EffectTypeIsTexture(EFFECT_TYPE type)
{
    return type == EFFECT_TYPE::TEXTURE || type == EFFECT_TYPE::TEXTURE_CUBE || type == EFFECT_TYPE::TEXTURE_3D;
}

bool ParseEffect(const std::string& text, const EFFECT_NAME_TABLES& names, EFFECT_DECLARATION& effect,
                 std::string& errors)
{
    // Clears what an earlier read left. After a failure the declaration still holds what was read
    // before the error, so callers must go by the result.
    effect = EFFECT_DECLARATION{};
    try {
        PARSER parser(text, names);
        parser.Parse(effect);
    } catch (const PARSE_ERROR& error) {
        // Appended, so messages already in `errors` are kept. Other exceptions, such as running
        // out of memory, pass through to the caller.
        errors += std::to_string(error.line) + ": " + error.message + "\n";
        return false;
    }
    return true;
}
