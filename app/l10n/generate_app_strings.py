#!/usr/bin/env python3
"""Writes the C++ text table (AppStrings) and its QML object from app_strings.json.

The table belongs to the application logic; the QML object (AppStringsObject, which QML sees as
the singleton `Strings`) belongs to the UI library and is written to a folder of its own.

The data file holds every user-visible text once. Its "members" list carries, in table order:

  {"section": "..."}                          a heading; it only groups the members below it
  {"name": "x", "ru": "...", "en": "..."}     a getter with its Russian and English text
  {"name": "x", "both": "..."}                a getter with one text for both languages
  {"name": "x", "same": "y"}                  a getter with exactly the texts of member y
  {"name": "x", "ru": [...], "en": [...]}     a getter that gives a list of texts
  {"name": "x", "params": ["n:count", ...], ...}   a method; parameter types:
        count     a whole number, written in plain decimal digits
        text      a text, inserted unchanged
        error     the text form of an error (its message); C++ also takes the exception itself
        dateTime  a date and time; the template reads {p.day}, {p.month} (from "months") and {p.year}
    and one of:
        "ru"/"en" or "both"   templates
        "plural": "n" with "ru": {"one", "few", "many"} and "en": {"one", "other"}
        "select": "p" with "cases": [[value, texts], ...] and "else": texts

Templates insert values with {param}, another member's text with {@member(args)}, a value of the
build with {$name} (see "buildValues"; `--set CMAKE_NAME=value` overrides a default), and a literal
brace with {{ or }}. The generated C++ source is plain ASCII, whatever the compiler's charset.
A member named like a C++ keyword gets a trailing underscore in C++ only (`delete_()`); QML
sees every member under its own name.
"""

import argparse
import json
import re
import sys
from pathlib import Path

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
    "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq",
    "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "while", "xor", "xor_eq",
    # Qt's keyword macros.
    "signals", "slots", "emit", "foreach", "forever",
}

# Names the QML object uses for itself; a member of the same name would hide them.
QML_OBJECT_NAMES = {"isRu", "languageCode", "table", "localeChanged"}

# Where the UI library includes the QML object from.
OBJECT_HEADER = "app/presentation/l10n/app_strings_object.h"

PARAM_TYPES = {
    "count": ("qint64", "qint64"),
    "text": ("const QString&", "const QString&"),
    "error": ("const QString&", "const QString&"),
    "dateTime": ("const QDateTime&", "const QDateTime&"),
}

NAME_RE = re.compile(r"^[a-z][A-Za-z0-9]*$")
PLACEHOLDER_RE = re.compile(r"\{\{|\}\}|\{([^{}]*)\}|[{}]")


class DataError(Exception):
    pass


def cpp_name(name):
    return name + "_" if name in CPP_KEYWORDS else name


def cpp_literal(text):
    """A QStringLiteral of the text with every non-ASCII character escaped."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif code < 0x20 or code == 0x7F:
            out.append("\\u%04X" % code)
        elif code < 0x80:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return 'QStringLiteral("' + "".join(out) + '")'


class Member:
    def __init__(self, entry, section):
        self.entry = entry
        self.section = section
        self.name = entry["name"]
        if not NAME_RE.match(self.name):
            raise DataError(f"bad member name {self.name!r}")
        if self.name in QML_OBJECT_NAMES:
            raise DataError(f"member name {self.name!r} is taken by the QML object")
        self.is_method = "params" in entry
        self.params = []
        for declared in entry.get("params", []):
            pname, _, ptype = declared.partition(":")
            if ptype not in PARAM_TYPES or not NAME_RE.match(pname):
                raise DataError(f"{self.name}: bad parameter {declared!r}")
            self.params.append((pname, ptype))
        self.is_list = isinstance(entry.get("ru"), list) or isinstance(entry.get("en"), list)

    @property
    def cpp(self):
        return cpp_name(self.name)

    @property
    def return_type(self):
        return "QStringList" if self.is_list else "QString"

    def signature(self, qml=False):
        args = ", ".join(f"{PARAM_TYPES[t][1 if qml else 0]} {cpp_name(p)}" for p, t in self.params)
        return f"{self.return_type} {self.cpp}({args}) const"


class Generator:
    def __init__(self, data, overrides):
        self.build_values = {}
        for item in data.get("buildValues", []):
            value = overrides.pop(item["cmake"], item["default"])
            self.build_values[item["name"]] = value
        if overrides:
            raise DataError("unknown build values: " + ", ".join(sorted(overrides)))
        self.members = []
        section = ""
        for entry in data["members"]:
            if "section" in entry:
                section = entry["section"]
                continue
            self.members.append(Member(entry, section))
        self.by_name = {}
        for m in self.members:
            if m.name in self.by_name:
                raise DataError(f"member {m.name!r} appears twice")
            self.by_name[m.name] = m
        for m in self.members:
            self.check(m)

    # ---- checks -------------------------------------------------------------------------------

    def check(self, m):
        e = m.entry
        kinds = [k for k in ("both", "same", "plural", "select") if k in e]
        if ("ru" in e) != ("en" in e) or len(kinds) + ("ru" in e and "plural" not in e) != 1:
            raise DataError(f"{m.name}: needs exactly one of ru+en, both, same, plural, select")
        if "same" in e:
            other = self.by_name.get(e["same"])
            if other is None or other.is_method or "same" in other.entry:
                raise DataError(f"{m.name}: 'same' must name a plain getter")
        if m.is_method and m.is_list:
            raise DataError(f"{m.name}: a method gives one text")
        if m.is_list and not (len(e["ru"]) == len(e["en"]) and len(e["ru"]) > 0):
            raise DataError(f"{m.name}: list texts need the same number of lines in both languages")
        if "select" in e and e["select"] not in dict(m.params):
            raise DataError(f"{m.name}: selects on an unknown parameter")
        if "plural" in e:
            if dict(m.params).get(e["plural"]) != "count":
                raise DataError(f"{m.name}: plural needs a count parameter")
            if set(e["ru"]) != {"one", "few", "many"} or set(e["en"]) != {"one", "other"}:
                raise DataError(f"{m.name}: plural forms are ru one/few/many, en one/other")
        if any(t == "dateTime" for _, t in m.params) and "months" in e:
            for lang in ("ru", "en"):
                if len(e["months"][lang]) != 12:
                    raise DataError(f"{m.name}: twelve month names per language")
        # Compiling every template now reports unknown placeholders at build time.
        for lang in ("ru", "en"):
            for template in self.templates_of(m, lang):
                self.compile(m, template, lang)

    def templates_of(self, m, lang):
        e = m.entry
        if "plural" in e:
            return list(e[lang].values())
        if "select" in e:
            texts = [c[1] for c in e["cases"]] + [e["else"]]
            return [t[lang] if lang in t else t.get("both", "") for t in texts if "same" not in t]
        if "same" in e:
            return []
        if "both" in e:
            return [e["both"]]
        value = e[lang]
        return value if isinstance(value, list) else [value]

    # ---- templates ----------------------------------------------------------------------------

    def compile(self, m, template, lang):
        """Turns a template into a C++ expression of type QString."""
        params = dict(m.params)
        parts = []
        pos = 0
        for match in PLACEHOLDER_RE.finditer(template):
            if match.start() > pos:
                parts.append(cpp_literal(template[pos:match.start()]))
            pos = match.end()
            token = match.group(0)
            if token in ("{{", "}}"):
                parts.append(cpp_literal(token[0]))
                continue
            inner = match.group(1)
            if inner is None:
                raise DataError(f"{m.name}: lone brace in {template!r}")
            parts.append(self.placeholder(m, inner, params, lang))
        if pos < len(template):
            parts.append(cpp_literal(template[pos:]))
        if not parts:
            return "QString()"
        if len(parts) == 1:
            return parts[0] if parts[0].startswith("QString") else f"QString({parts[0]})"
        return "(" + " + ".join(parts) + ")"

    def placeholder(self, m, inner, params, lang):
        if inner.startswith("$"):
            key = inner[1:]
            if key not in self.build_values:
                raise DataError(f"{m.name}: unknown build value {key!r}")
            return cpp_literal(self.build_values[key])
        if inner.startswith("@"):
            call = re.fullmatch(r"@([a-zA-Z0-9]+)\(([^()]*)\)", inner)
            if not call or call.group(1) not in self.by_name:
                raise DataError(f"{m.name}: bad member call {inner!r}")
            target = self.by_name[call.group(1)]
            args = [a.strip() for a in call.group(2).split(",") if a.strip()]
            if len(args) != len(target.params) or any(a not in params for a in args):
                raise DataError(f"{m.name}: {inner!r} does not match its parameters")
            if target.is_list:
                raise DataError(f"{m.name}: {inner!r} gives a list")
            return f"{target.cpp}({', '.join(cpp_name(a) for a in args)})"
        name, _, field = inner.partition(".")
        if name not in params:
            raise DataError(f"{m.name}: unknown placeholder {{{inner}}}")
        ptype = params[name]
        var = cpp_name(name)
        if ptype == "dateTime":
            if field == "day":
                return f"QString::number({var}.date().day())"
            if field == "year":
                return f"QString::number({var}.date().year())"
            if field == "month":
                if "months" not in m.entry:
                    raise DataError(f"{m.name}: {{{inner}}} needs month names")
                return f"{m.cpp}Month({var}.date().month())"
            raise DataError(f"{m.name}: {{{inner}}}: a date has day, month and year")
        if field:
            raise DataError(f"{m.name}: {{{inner}}}: only dates have fields")
        if ptype == "count":
            return f"QString::number({var})"
        return var

    def texts_expr(self, m, texts):
        """The C++ expression choosing between the Russian and English text of one text pair."""
        if "same" in texts:
            return f"{self.by_name[texts['same']].cpp}()"
        if "both" in texts:
            return self.compile(m, texts["both"], "ru")
        ru = self.compile(m, texts["ru"], "ru")
        en = self.compile(m, texts["en"], "en")
        return f"isRu() ? {ru} : {en}"

    # ---- output -------------------------------------------------------------------------------

    def body(self, m):
        e = m.entry
        lines = []
        if m.is_list:
            ru = ", ".join(cpp_literal(t) for t in e["ru"])
            en = ", ".join(cpp_literal(t) for t in e["en"])
            lines.append(f"if (isRu()) {{ return QStringList{{{ru}}}; }}")
            lines.append(f"return QStringList{{{en}}};")
        elif "plural" in e:
            n = cpp_name(e["plural"])
            ru, en = e["ru"], e["en"]
            lines.append("if (isRu()) {")
            lines.append(f"switch (l10n::russianCountForm({n})) {{")
            for form in ("one", "few", "many"):
                lines.append(f"case l10n::RussianCountForm::{form}: return {self.compile(m, ru[form], 'ru')};")
            lines.append("}")
            lines.append("}")
            lines.append(f"if ({n} == 1) {{ return {self.compile(m, en['one'], 'en')}; }}")
            lines.append(f"return {self.compile(m, en['other'], 'en')};")
        elif "select" in e:
            var = cpp_name(e["select"])
            for value, texts in e["cases"]:
                lines.append(f"if ({var} == {cpp_literal(value)}) {{ return {self.texts_expr(m, texts)}; }}")
            lines.append(f"return {self.texts_expr(m, e['else'])};")
        else:
            for pname, ptype in m.params:
                if ptype == "dateTime":
                    # An invalid date has no parts to show; the month table must not be read.
                    lines.append(f"if (!{cpp_name(pname)}.date().isValid()) {{ return QString(); }}")
            lines.append(f"return {self.texts_expr(m, e)};")
        return lines

    def member_list(self):
        return [(m.name + "()" if m.is_method else m.name) for m in self.members]

    def header(self):
        out = [
            "// Generated by app/l10n/generate_app_strings.py from app/l10n/app_strings.json.",
            "#pragma once",
            "",
            "#include <QDateTime>",
            "#include <QString>",
            "#include <QStringList>",
            "#include <exception>",
            "#include <span>",
            "#include <string_view>",
            "#include <utility>",
            "",
            '#include "app/l10n/app_locale.h"',
            "",
            "namespace orvane {",
            "",
            "// The Russian/English table of every user-visible text, for one locale: Russian when the",
            "// locale's language is \"ru\", English for every other language. Cheap to make; no state",
            "// beyond the locale.",
            "class AppStrings {",
            "  public:",
            "    explicit AppStrings(AppLocale locale = AppLocale()) : locale_(std::move(locale)) {}",
            "",
            "    [[nodiscard]] const AppLocale& locale() const { return locale_; }",
            "    [[nodiscard]] bool isRu() const { return locale_.isRussian(); }",
        ]
        section = None
        for m in self.members:
            if m.section != section:
                section = m.section
                out += ["", f"    // {section}"]
            out.append(f"    [[nodiscard]] {m.signature()};")
            if any(t == "error" for _, t in m.params):
                args = ", ".join(
                    ("const std::exception&" if t == "error" else PARAM_TYPES[t][0]) + " " + cpp_name(p)
                    for p, t in m.params)
                out.append(f"    [[nodiscard]] {m.return_type} {m.cpp}({args}) const;")
        out += [
            "",
            "    // Every member's name, \"isRu\" first, then in the order of the data file; a",
            "    // method's name ends in \"()\".",
            "    static std::span<const std::string_view> memberNames();",
            "",
            "  private:",
        ]
        for m in self.members:
            if "months" in m.entry:
                out.append(f"    [[nodiscard]] QString {m.cpp}Month(int month) const;")
        out += [
            "    AppLocale locale_;",
            "};",
            "",
            "// The table of the application's current locale (see CurrentAppLocale). It does not follow",
            "// later changes: views that must redraw on a change of language watch the locale or use",
            "// the QML object.",
            "[[nodiscard]] AppStrings l10nOf();",
            "",
            "}  // namespace orvane",
            "",
        ]
        return "\n".join(out)

    def source(self):
        out = [
            "// Generated by app/l10n/generate_app_strings.py from app/l10n/app_strings.json.",
            '#include "app/l10n/app_strings.h"',
            "",
            "#include <array>",
            "",
            '#include "app/l10n/count_forms.h"',
            "",
            "namespace orvane {",
            "",
            "namespace {",
            "",
            "constexpr std::array<std::string_view, %d> kMemberNames{" % (len(self.members) + 1),
            '    "isRu",',
        ]
        out += [f'    "{n}",' for n in self.member_list()]
        out += [
            "};",
            "",
            "QString errorText(const std::exception& error) {",
            "    return QString::fromUtf8(error.what());",
            "}",
            "",
            "}  // namespace",
            "",
            "std::span<const std::string_view> AppStrings::memberNames() {",
            "    return kMemberNames;",
            "}",
            "",
            "AppStrings l10nOf() {",
            "    return AppStrings(CurrentAppLocale::locale());",
            "}",
            "",
        ]
        for m in self.members:
            out.append(f"{m.signature().replace(m.cpp + '(', 'AppStrings::' + m.cpp + '(', 1)} {{")
            out += ["    " + line for line in self.body(m)]
            out += ["}", ""]
            if any(t == "error" for _, t in m.params):
                params = []
                call = []
                for p, t in m.params:
                    if t == "error":
                        params.append(f"const std::exception& {cpp_name(p)}")
                        call.append(f"errorText({cpp_name(p)})")
                    else:
                        params.append(f"{PARAM_TYPES[t][0]} {cpp_name(p)}")
                        call.append(cpp_name(p))
                out.append(f"{m.return_type} AppStrings::{m.cpp}({', '.join(params)}) const {{")
                out.append(f"    return {m.cpp}({', '.join(call)});")
                out += ["}", ""]
            if "months" in m.entry:
                ru = ", ".join(cpp_literal(t) for t in m.entry["months"]["ru"])
                en = ", ".join(cpp_literal(t) for t in m.entry["months"]["en"])
                out += [
                    f"QString AppStrings::{m.cpp}Month(int month) const {{",
                    "    if (month < 1 || month > 12) {",
                    "        return QString();",
                    "    }",
                    f"    const std::array<QString, 12> ru{{{ru}}};",
                    f"    const std::array<QString, 12> en{{{en}}};",
                    "    return (isRu() ? ru : en)[static_cast<size_t>(month - 1)];",
                    "}",
                    "",
                ]
        out += ["}  // namespace orvane", ""]
        return "\n".join(out)

    def qml_header(self):
        out = [
            "// Generated by app/l10n/generate_app_strings.py from app/l10n/app_strings.json.",
            "#pragma once",
            "",
            "#include <QDateTime>",
            "#include <QObject>",
            "#include <QString>",
            "#include <QStringList>",
            "",
            '#include "app/l10n/app_strings.h"',
            "",
            "namespace orvane {",
            "",
            "// The text table of the current locale for QML, as the singleton `Strings` (registered in",
            "// app/presentation/app/qml_singletons.h). Every getter is a property that is announced again",
            "// when the language changes, so `text: Strings.connected` follows a switch at once. Methods",
            "// compute once: a binding that must follow the language calls them through `Strings.table`,",
            "// which is announced on the same change, e.g. `text: Strings.table.serverCountLabel(count)`.",
            "class AppStringsObject : public QObject {",
            "    Q_OBJECT",
            "    Q_PROPERTY(bool isRu READ isRu NOTIFY localeChanged)",
            "    Q_PROPERTY(QString languageCode READ languageCode NOTIFY localeChanged)",
            "    Q_PROPERTY(orvane::AppStringsObject* table READ table NOTIFY localeChanged)",
        ]
        for m in self.members:
            if not m.is_method:
                out.append(f"    Q_PROPERTY({m.return_type} {m.name} READ {m.cpp} NOTIFY localeChanged)")
        out += [
            "",
            "  public:",
            "    explicit AppStringsObject(QObject* parent = nullptr);",
            "",
            "    [[nodiscard]] bool isRu() const { return strings_.isRu(); }",
            "    [[nodiscard]] QString languageCode() const { return strings_.locale().languageCode(); }",
            "    [[nodiscard]] AppStringsObject* table() { return this; }",
            "",
        ]
        for m in self.members:
            if m.is_method:
                out.append(f"    Q_INVOKABLE {m.signature(qml=True)} {{")
            else:
                out.append(f"    [[nodiscard]] {m.signature()} {{")
            args = ", ".join(cpp_name(p) for p, _ in m.params)
            out.append(f"        return strings_.{m.cpp}({args});")
            out.append("    }")
        out += [
            "",
            "  signals:",
            "    void localeChanged();",
            "",
            "  private:",
            "    AppStrings strings_;",
            "};",
            "",
            "}  // namespace orvane",
            "",
        ]
        return "\n".join(out)

    def qml_source(self):
        return "\n".join([
            "// Generated by app/l10n/generate_app_strings.py from app/l10n/app_strings.json.",
            f'#include "{OBJECT_HEADER}"',
            "",
            "namespace orvane {",
            "",
            "AppStringsObject::AppStringsObject(QObject* parent)",
            "    : QObject(parent), strings_(CurrentAppLocale::locale()) {",
            "    connect(&CurrentAppLocale::instance(), &CurrentAppLocale::localeChanged, this, [this] {",
            "        strings_ = AppStrings(CurrentAppLocale::locale());",
            "        emit localeChanged();",
            "    });",
            "}",
            "",
            "}  // namespace orvane",
            "",
        ])


def write_if_changed(path, text):
    # Unchanged outputs keep their time stamps, so moc and the compiler skip them.
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path, help="folder of the text table")
    parser.add_argument("--object-out", required=True, type=Path,
                        help="folder of the QML object, included as " + OBJECT_HEADER)
    parser.add_argument("--set", action="append", default=[], metavar="CMAKE_NAME=VALUE",
                        help="a value of the build that a text embeds")
    parser.add_argument("--list-members", action="store_true",
                        help="print the member names instead of writing files")
    args = parser.parse_args()

    overrides = {}
    for item in args.set:
        key, sep, value = item.partition("=")
        if not sep:
            parser.error(f"--set needs NAME=VALUE, got {item!r}")
        overrides[key] = value
    try:
        data = json.loads(args.data.read_text(encoding="utf-8"))
        gen = Generator(data, overrides)
    except (DataError, KeyError, TypeError, ValueError) as error:
        print(f"{args.data}: {error}", file=sys.stderr)
        return 1

    if args.list_members:
        print("\n".join(["isRu"] + gen.member_list()))
        return 0
    for folder in (args.out, args.object_out):
        folder.mkdir(parents=True, exist_ok=True)
    write_if_changed(args.out / "app_strings.h", gen.header())
    write_if_changed(args.out / "app_strings.cpp", gen.source())
    write_if_changed(args.object_out / "app_strings_object.h", gen.qml_header())
    write_if_changed(args.object_out / "app_strings_object.cpp", gen.qml_source())
    return 0


if __name__ == "__main__":
    sys.exit(main())
