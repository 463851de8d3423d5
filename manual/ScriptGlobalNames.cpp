// The check that a game's script declares none of the client's own globals (ScriptGlobalNames.h).
#include "manual/ScriptGlobalNames.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/SourceText.h>
#include <jsfriendapi.h>  // js::GetPropertyKeys

#include "manual/ScriptHost.h"

namespace scripthost {
namespace {

// Runs in a global of its own, where no game script reaches: the first top-level declaration of
// one of `names` (a "\n"-joined list) in the syntax tree of `source`, as "kind\nname\nline\ncolumn",
// or "". Top level: the script's own statements, and for `var` also the blocks, loops and `try`s
// among them (a var there is the global's too); function bodies are left alone.
constexpr const char* kFindDeclaration = R"JS(
(function (source, list) {
  var names = Object.create(null);
  list.split("\n").forEach(function (n) { names[n] = true; });
  var found = null;
  // A name the tree gives no place (a function's) is placed at its declaration.
  function pattern(kind, p, at) {
    if (!p || found) return;
    var loc = p.loc || at;
    switch (p.type) {
      case "Identifier":
        if (names[p.name]) found = [kind, p.name, loc.start.line, loc.start.column];
        return;
      case "ObjectPattern":
        p.properties.forEach(function (q) { pattern(kind, q.type === "Property" ? q.value : q, loc); });
        return;
      case "ArrayPattern":
        p.elements.forEach(function (e) { pattern(kind, e, loc); });
        return;
      case "AssignmentExpression": pattern(kind, p.left, loc); return;
      case "SpreadExpression": pattern(kind, p.expression, loc); return;
    }
  }
  function declaration(d, top) {
    if (d && d.type === "VariableDeclaration" && (top || d.kind === "var"))
      d.declarations.forEach(function (v) { pattern(d.kind, v.id, v.loc || d.loc); });
  }
  function statement(s, top) {
    if (!s || found) return;
    switch (s.type) {
      case "VariableDeclaration": declaration(s, top); return;
      case "FunctionDeclaration": if (top) pattern("function", s.id, s.loc); return;
      case "ClassStatement": if (top) pattern("class", s.id, s.loc); return;
      case "BlockStatement": s.body.forEach(function (t) { statement(t, false); }); return;
      case "IfStatement": statement(s.consequent, false); statement(s.alternate, false); return;
      case "ForStatement": declaration(s.init, false); statement(s.body, false); return;
      case "ForInStatement": case "ForOfStatement": declaration(s.left, false); statement(s.body, false); return;
      case "WhileStatement": case "DoWhileStatement": case "WithStatement": case "LabeledStatement":
        statement(s.body, false); return;
      case "TryStatement":
        statement(s.block, false);
        if (s.handler) statement(s.handler.body, false);
        statement(s.finalizer, false);
        return;
      case "SwitchStatement":
        s.cases.forEach(function (c) { c.consequent.forEach(function (t) { statement(t, false); }); });
        return;
    }
  }
  Reflect.parse(source, {loc: true}).body.forEach(function (s) { statement(s, true); });
  return found ? found.join("\n") : "";
})
)JS";

// The persistent root of the parse global, owned here; it is null until parseGlobal succeeds and
// becomes null again after the context closes.
JS::PersistentRootedObject* g_parseGlobal = nullptr;

// Context-closing hook. Deleting the persistent root lets the parse global be collected, and the
// null makes the next parseGlobal call build a new one for a new context.
void dropParseGlobal(JSContext*) {
  delete g_parseGlobal;
  g_parseGlobal = nullptr;
}

// The global the syntax trees are made in, with the finder above as its "findDeclaration"; made
// on first use and dropped with the context.
JSObject* parseGlobal(JSContext* cx) {
  // Cached after the first success. Every failure below returns null without caching, so the next
  // call tries again.
  if (g_parseGlobal) return g_parseGlobal->get();
  static const JSClass kClass = {"ParseGlobal", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
  JS::RealmOptions options;
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kClass, nullptr, JS::DontFireOnNewGlobalHook, options));
  if (!global) return nullptr;
  {
    JSAutoRealm realm(cx, global);
    // Reflect.parse exists only after JS_InitReflectParse; the finder needs it, along with the
    // String and Array methods from the standard classes.
    if (!JS::InitRealmStandardClasses(cx) || !JS_InitReflectParse(cx, global)) return nullptr;
    JS::CompileOptions compile(cx);
    compile.setFileAndLine("client globals check", 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    // Borrowed: the text is a static literal that outlives the compilation, so the engine need not
    // copy it.
    if (!text.init(cx, kFindDeclaration, std::strlen(kFindDeclaration), JS::SourceOwnership::Borrowed)) return nullptr;
    JS::RootedValue finder(cx);
    // Evaluating the parenthesised function expression yields the function itself, which is stored
    // as a non-enumerable findDeclaration.
    if (!JS::Evaluate(cx, compile, text, &finder) || !JS_DefineProperty(cx, global, "findDeclaration", finder, 0))
      return nullptr;
  }
  // The static flag adds the hook once per process, so globals rebuilt for later contexts do not
  // stack more hooks.
  static bool hooked = false;
  if (!hooked) {
    addContextClosingHook(&dropParseGlobal);
    hooked = true;
  }
  g_parseGlobal = new JS::PersistentRootedObject(cx, global);
  return global;
}

// Bytes from 0x80 up count as identifier characters, so UTF-8 encoded letters next to a match make
// it part of a longer word.
bool identifierChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Whether `name` may be declared in `source`: it stands as a word after a declaring keyword or
// inside a declaration's list or pattern. Cheap, and never misses a declaration; the syntax tree
// decides.
bool mayDeclare(std::string_view source, const std::string& name) {
  // Walks every occurrence of name. For name cc, "foo.cc" is skipped by the '.' rule, "let { cc }
  // = o" and "a, cc" match by their preceding '{' and ',', and "var  cc" matches the keyword once
  // the whitespace is skipped.
  for (std::size_t at = source.find(name); at != std::string_view::npos; at = source.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    // Rejects matches inside longer identifiers, such as cc within "occ" or "cc2".
    if ((at > 0 && identifierChar(source[at - 1])) || (end < source.size() && identifierChar(source[end]))) continue;
    std::size_t k = at;
    while (k > 0 && std::isspace(static_cast<unsigned char>(source[k - 1]))) --k;
    // A name with only whitespace before it starts the source, so no keyword or punctuator
    // precedes it.
    if (k == 0) continue;
    const char before = source[k - 1];
    if (before == ',' || before == '*' || before == '{' || before == '[' || before == ':') return true;
    if (before == '.') {
      // Only "..." (a rest or spread element) counts; a single '.' is a property access.
      if (k >= 3 && source.substr(k - 3, 3) == "...") return true;
      continue;
    }
    for (std::string_view word : {"var", "let", "const", "function", "class"}) {
      // The keyword must stand alone too, so "xvar cc" is not taken as var, while "var" at the
      // very start is.
      if (k >= word.size() && source.substr(k - word.size(), word.size()) == word &&
          (k == word.size() || !identifierChar(source[k - word.size() - 1])))
        return true;
    }
  }
  return false;
}

// A null string and a failed encoding both give "".
std::string utf8Of(JSContext* cx, JS::HandleString text) {
  JS::UniqueChars chars = text ? JS_EncodeStringToUTF8(cx, text) : nullptr;
  return chars ? std::string(chars.get()) : std::string();
}

// The first declaration of one of `names` in `source`, as the finder gives it; "" for none, and
// also when the tree cannot be made (the compiler took the script, so that is only a lack of memory
// or of stack).
std::string findDeclaration(JSContext* cx, const char* source, std::size_t length, const std::string& names) {
  // Each failure below clears its exception and returns "", which makes clientGlobalsUntaken
  // return true instead of throwing.
  JS::RootedObject global(cx, parseGlobal(cx));
  if (!global) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<2> argv(cx);
  // The argument strings are created in the parse global's realm, where the finder runs.
  JS::RootedString text(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(source, length)));
  JS::RootedString list(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(names.data(), names.size())));
  if (!text || !list) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  argv[0].setString(text);
  argv[1].setString(list);
  JS::RootedValue found(cx);
  // The finder returns a string; any other value, or a throw, counts as no declaration.
  if (!JS_CallFunctionName(cx, global, "findDeclaration", argv, &found) || !found.isString()) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  JS::RootedString answer(cx, found.toString());
  return utf8Of(cx, answer);
}

}  // namespace

// Collects the global's own string-keyed properties, enumerable or not, that are read-only data
// properties which cannot be reconfigured. Symbol keys, accessors, and writable or configurable
// properties are left out.
std::vector<std::string> clientGlobalNames(JSContext* cx, JS::HandleObject global) {
  std::vector<std::string> names;
  JSAutoRealm realm(cx, global);
  JS::RootedIdVector ids(cx);
  if (!js::GetPropertyKeys(cx, global, JSITER_OWNONLY | JSITER_HIDDEN, &ids)) {
    JS_ClearPendingException(cx);
    return names;
  }
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
  for (std::size_t i = 0; i < ids.length(); ++i) {
    if (!ids[i].isString()) continue;
    JS::RootedId id(cx, ids[i]);
    // A descriptor that cannot be read is skipped rather than ending the scan.
    if (!JS_GetOwnPropertyDescriptorById(cx, global, id, &descriptor)) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (descriptor.isNothing() || !descriptor->isDataDescriptor() || descriptor->configurable() ||
        descriptor->writable())
      continue;
    JS::RootedString idText(cx, id.toString());
    const std::string name = utf8Of(cx, idText);
    // undefined, NaN and Infinity are read-only and permanent on every global by the language's
    // definition, so they are left out; an empty name is skipped too.
    if (name.empty() || name == "undefined" || name == "NaN" || name == "Infinity") continue;
    names.push_back(name);
  }
  return names;
}

// Returns true when the source declares none of the client's read-only globals, or when the check
// cannot decide. When one is found it returns false, with a TypeError pending that carries the
// file, line and column whenever that error can be made. A cheap text scan narrows the names
// first, so the syntax tree is built only when some name may be declared.
bool clientGlobalsUntaken(JSContext* cx, JS::HandleObject global, const char* source, std::size_t length,
                          const char* fileName) {
  // A null or empty source declares nothing.
  if (!source || length == 0) return true;
  const std::string_view text(source, length);
  std::string candidates;
  for (const std::string& name : clientGlobalNames(cx, global))
    if (mayDeclare(text, name)) candidates += (candidates.empty() ? "" : "\n") + name;
  if (candidates.empty()) return true;
  const std::string found = findDeclaration(cx, source, length, candidates);
  if (found.empty()) return true;
  // kind, name, line, column (the tree counts columns from 0).
  std::vector<std::string> parts;
  // Splits on "\n"; for example, "const\ncc\n3\n6" gives const, cc, 3 and 6.
  for (std::size_t at = 0;;) {
    const std::size_t next = found.find('\n', at);
    parts.push_back(found.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  // Any other shape is treated as no finding.
  if (parts.size() != 4) return true;
  const std::string& kind = parts[0];
  const std::string& name = parts[1];
  const auto line = static_cast<uint32_t>(std::strtoul(parts[2].c_str(), nullptr, 10));
  const auto column = static_cast<uint32_t>(std::strtoul(parts[3].c_str(), nullptr, 10)) + 1;
  // In the example the message reads "const cc: cc is a global of the client (read-only), ...".
  const std::string message = kind + " " + name + ": " + name +
                              " is a global of the client (read-only), which a game cannot declare; give the game's "
                              "own another name";
  JSAutoRealm realm(cx, global);
  // A null file name becomes an empty one.
  const char* place = fileName ? fileName : "";
  JS::RootedString file(cx, JS_NewStringCopyUTF8Z(cx, JS::ConstUTF8CharsZ(place, std::strlen(place))));
  JS::RootedString words(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(message.data(), message.size())));
  if (!file || !words) return false;
  JS::RootedValue error(cx);
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  // A TypeError with no stack and no report (the two nullptrs), filled with the file, line, column
  // and message built above.
  if (!JS::CreateError(cx, JSEXN_TYPEERR, nullptr, file, line, column, nullptr, words, cause, &error)) return false;
  // Setting the error pending and returning false makes the caller see a failed check as a thrown
  // error.
  JS_SetPendingException(cx, error);
  return false;
}

}  // namespace scripthost
