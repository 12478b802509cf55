// qel_schemec: compiles a scheme written as XML into the compact form that the framework's loader reads.
//
//   qel_schemec <input.xml> <output>
//
// The XML's document element is the scheme's root node: its attributes become the root's attributes and
// its child elements the root's children. Each child element is an object: the element name is its tag,
// its "name" attribute its name, its other attributes (in document order) its attributes, its child
// elements its children. An element named "template" declares a run-time template: it holds exactly one
// element, the template's root, whose name is the tag of every instance and whose attributes and children
// every instance receives; it is written as a deferred node. Attributes whose value is "" or "false" are
// left out (the loader leaves them out too: they read back as the default). Leaving one out must not change
// what a brace reference finds, so a "false" that a reference from the element or below it looks up is an
// error when an enclosing element gives the attribute another value or the reference another default
// (write "0" there). A line break inside a brace
// reference is an error too: XML reads it as a space, which changes the reference (a name with spaces
// finds nothing and reads as empty or 0). Text between elements must be white space. An element
// "scheme-include" with a "file" attribute stands for the child elements of that file's document element
// (the path relative to the including file), so a large block can be kept in a file of its own.
//
// An element whose tag names a template declared in this file, as a child of one of its ancestors (the
// nearest declaration wins), is written as an instance of it would be built: with the template root's tag,
// the root's attributes followed by its own (its own value wins for a name both give), and the root's
// children before its own. The loader creates scheme nodes by tag only, so this is how the defaults that
// the scheme's templates declare reach the objects the scheme itself writes. Inside a template's body an
// element of that same template is left as written, so a template cannot expand into itself.
//
// Output (little-endian): u32 string count N, u32 block size S, N u32 string offsets counted from the
// start of the offset table, the zero-ended UTF-8 strings (string 0 is ""), a u32 0, then the root node.
// A plain node: u8 0, u16 attribute count, (u16 name, u16 value) pairs, u16 child count, children as
// (u16 tag, u16 name, node). A deferred node: u8 1, u16 root tag, u32 body length, the body (u32 0, then
// the template root's plain node). Exit status 0 on success; 1 with a message on stderr otherwise.
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Node {
  std::string tag;
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<Node>> children;
  int line = 0;
  bool hasTemplateDefaults = false;  // already written as a template instance
};

struct Parser {
  std::unique_ptr<Node> root;
  std::vector<Node*> stack;
  std::string error;
  XML_Parser xml = nullptr;
  const std::string* text = nullptr;  // the whole document, for the raw text of start tags

  void fail(const std::string& message) {
    if (error.empty()) error = "line " + std::to_string(XML_GetCurrentLineNumber(xml)) + ": " + message;
    XML_StopParser(xml, XML_FALSE);
  }
};

// True when `text` has a line break between a "{" and the next "}".
bool hasBreakInReference(const char* text, size_t length) {
  bool inside = false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '{') inside = true;
    if (text[i] == '}') inside = false;
    if (inside && (text[i] == '\n' || text[i] == '\r')) return true;
  }
  return false;
}

void XMLCALL onStart(void* user, const XML_Char* element, const XML_Char** attributes) {
  auto* parser = static_cast<Parser*>(user);
  auto node = std::make_unique<Node>();
  node->tag = element;
  node->line = int(XML_GetCurrentLineNumber(parser->xml));
  const bool isObject = !parser->stack.empty();
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (isObject && std::strcmp(attributes[i], "name") == 0)
      node->name = attributes[i + 1];
    else
      node->attrs.emplace_back(attributes[i], attributes[i + 1]);
  }
  Node* raw = node.get();
  if (parser->stack.empty())
    parser->root = std::move(node);
  else
    parser->stack.back()->children.push_back(std::move(node));
  parser->stack.push_back(raw);
  // Attribute values arrive with their line breaks already turned into spaces: look at the tag as written.
  const XML_Index start = XML_GetCurrentByteIndex(parser->xml);
  const int count = XML_GetCurrentByteCount(parser->xml);
  if (parser->text != nullptr && start >= 0 && count > 0 && size_t(start) + size_t(count) <= parser->text->size() &&
      hasBreakInReference(parser->text->data() + start, size_t(count))) {
    parser->fail(std::string("<") + element + "> a reference in braces is written over more than one line");
  }
  for (int i = 0; attributes[i] != nullptr; i += 2)
    if (hasBreakInReference(attributes[i + 1], std::strlen(attributes[i + 1]))) {
      parser->fail(std::string("<") + element + "> \"" + attributes[i] + "\": a reference in braces holds a line break");
      break;
    }
}

void XMLCALL onEnd(void* user, const XML_Char*) { static_cast<Parser*>(user)->stack.pop_back(); }

void XMLCALL onText(void* user, const XML_Char* text, int length) {
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      static_cast<Parser*>(user)->fail("text outside attributes is not part of a scheme");
      return;
    }
  }
}

// --- Template defaults ---

using TemplateScope = std::map<std::string, const Node*>;  // template name -> the template's root element

std::unique_ptr<Node> cloneNode(const Node& n) {
  auto copy = std::make_unique<Node>();
  copy->tag = n.tag;
  copy->name = n.name;
  copy->attrs = n.attrs;
  copy->line = n.line;
  copy->hasTemplateDefaults = n.hasTemplateDefaults;
  for (const auto& child : n.children) copy->children.push_back(cloneNode(*child));
  return copy;
}

// Makes `n` what an instance of `body` named like `n` and given `n`'s attributes and children would be.
void applyTemplate(Node& n, const Node& body) {
  std::vector<std::pair<std::string, std::string>> attrs;
  for (const auto& a : body.attrs) {
    bool overridden = false;
    for (const auto& own : n.attrs) overridden = overridden || own.first == a.first;
    if (!overridden) attrs.push_back(a);
  }
  attrs.insert(attrs.end(), n.attrs.begin(), n.attrs.end());
  n.attrs = std::move(attrs);
  n.tag = body.tag;
  std::vector<std::unique_ptr<Node>> children;
  for (const auto& child : body.children) children.push_back(cloneNode(*child));
  for (auto& child : n.children) children.push_back(std::move(child));
  n.children = std::move(children);
  n.hasTemplateDefaults = true;
}

void expandTemplates(Node& n, const TemplateScope& outer, std::set<std::string>& expanding) {
  TemplateScope scope = outer;
  for (const auto& child : n.children)
    if (child->tag == "template" && child->children.size() == 1) scope[child->name] = child->children[0].get();
  for (auto& child : n.children) {
    if (child->tag == "template") {
      if (child->children.size() != 1) continue;  // refused when written
      const bool inserted = expanding.insert(child->name).second;
      expandTemplates(*child->children[0], scope, expanding);
      if (inserted) expanding.erase(child->name);
      continue;
    }
    auto found = scope.find(child->tag);
    if (found == scope.end() || expanding.count(child->tag) != 0 || child->hasTemplateDefaults) {
      expandTemplates(*child, scope, expanding);
      continue;
    }
    const std::string name = child->tag;
    applyTemplate(*child, *found->second);
    expanding.insert(name);
    expandTemplates(*child, scope, expanding);
    expanding.erase(name);
  }
}

// --- Values left out ---

using InheritedValues = std::map<std::string, std::string>;  // attribute -> the nearest enclosing value

// Calls `seen(name, fallback)` for each attribute that a brace reference in `n` or below looks up by name
// ("{x}", "{x?d}", "{?d}" for the attribute being set, "{/path x}"); the follow form reads no missing value.
template <typename Seen> void forEachReference(const Node& n, const Seen& seen) {
  for (const auto& a : n.attrs) {
    const std::string& v = a.second;
    for (size_t open = v.find('{'); open != std::string::npos; open = v.find('{', open + 1)) {
      const size_t close = v.find('}', open);
      if (close == std::string::npos) break;
      std::string reference = v.substr(open + 1, close - open - 1);
      if (reference.find('{') != std::string::npos) continue;  // built from an inner reference: not known here
      std::string fallback;
      const size_t question = reference.find('?');
      if (question != std::string::npos) {
        fallback = reference.substr(question + 1);
        reference.resize(question);
      }
      if (!reference.empty() && reference[0] == '*') continue;
      if (!reference.empty() && reference[0] == '@') reference.erase(0, 1);
      if (!reference.empty() && reference[0] == '/') {
        const size_t space = reference.find(' ');
        reference = space == std::string::npos ? std::string() : reference.substr(space + 1);
      }
      seen(reference.empty() ? a.first : reference, fallback);
    }
  }
  for (const auto& child : n.children)
    if (child->tag != "template") forEachReference(*child, seen);
}

// Finds the first "false" that, left out, changes what a reference from the object or below it reads: the
// value of an enclosing element, or the reference's own default. A template's body is checked on its own.
bool checkLeftOutValues(const Node& n, const InheritedValues& enclosing, std::string& error) {
  InheritedValues here = enclosing;
  for (const auto& a : n.attrs) {
    here[a.first] = a.second;
    if (a.second != "false") continue;
    auto found = enclosing.find(a.first);
    const std::string outer =
        found == enclosing.end() || found->second == "false" ? std::string() : found->second;
    std::string read;
    forEachReference(n, [&](const std::string& name, const std::string& fallback) {
      if (name != a.first || !read.empty()) return;
      if (!outer.empty())
        read = outer;
      else if (!fallback.empty() && fallback != "false")
        read = fallback;
    });
    if (!read.empty()) {
      error = "line " + std::to_string(n.line) + ": <" + n.tag + "> \"" + a.first +
              "\" \"false\" is left out of the compiled scheme, so a reference to it would read \"" + read +
              "\"; write \"0\"";
      return false;
    }
  }
  for (const auto& child : n.children)
    if (!checkLeftOutValues(*child, child->tag == "template" ? InheritedValues() : here, error)) return false;
  return true;
}

class Writer {
public:
  std::string error;

  uint16_t index(const std::string& s) {
    auto found = indices.find(s);
    if (found != indices.end()) return found->second;
    if (strings.size() >= 65536) {
      if (error.empty()) error = "more than 65536 distinct strings";
      return 0;
    }
    const auto i = static_cast<uint16_t>(strings.size());
    strings.push_back(s);
    indices.emplace(s, i);
    return i;
  }

  Writer() { index(""); }

  void node(const Node& n, std::vector<uint8_t>& out) {
    out.push_back(0);
    std::vector<const std::pair<std::string, std::string>*> kept;
    for (const auto& a : n.attrs)
      if (!a.second.empty() && a.second != "false") kept.push_back(&a);
    if (kept.size() > 65535 || n.children.size() > 65535) {
      fail(n, "more than 65535 attributes or children");
      return;
    }
    u16(out, uint16_t(kept.size()));
    for (const auto* a : kept) {
      u16(out, index(a->first));
      u16(out, index(a->second));
    }
    u16(out, uint16_t(n.children.size()));
    for (const auto& child : n.children) {
      u16(out, index(child->tag));
      u16(out, index(child->name));
      if (child->tag == "template")
        deferred(*child, out);
      else
        node(*child, out);
    }
  }

  std::vector<uint8_t> finish(const Node& root) {
    std::vector<uint8_t> nodes;
    node(root, nodes);
    std::vector<uint8_t> offsets;
    std::vector<uint8_t> bytes;
    const uint32_t tableSize = uint32_t(4 * strings.size());
    for (const auto& s : strings) {
      u32(offsets, tableSize + uint32_t(bytes.size()));
      bytes.insert(bytes.end(), s.begin(), s.end());
      bytes.push_back(0);
    }
    std::vector<uint8_t> out;
    u32(out, uint32_t(strings.size()));
    u32(out, uint32_t(offsets.size() + bytes.size()));
    out.insert(out.end(), offsets.begin(), offsets.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    u32(out, 0);
    out.insert(out.end(), nodes.begin(), nodes.end());
    return out;
  }

private:
  std::vector<std::string> strings;
  std::map<std::string, uint16_t> indices;

  void fail(const Node& n, const std::string& message) {
    if (error.empty()) error = "line " + std::to_string(n.line) + ": <" + n.tag + "> " + message;
  }

  void deferred(const Node& t, std::vector<uint8_t>& out) {
    if (t.children.size() != 1 || !t.attrs.empty()) {
      fail(t, "a template holds exactly one element and has no attribute but its name");
      return;
    }
    const Node& body = *t.children[0];
    if (!body.name.empty()) {
      fail(body, "the root of a template has no name (instances are named when they are created)");
      return;
    }
    std::vector<uint8_t> bodyBytes;
    u32(bodyBytes, 0);
    node(body, bodyBytes);
    out.push_back(1);
    u16(out, index(body.tag));
    u32(out, uint32_t(bodyBytes.size()));
    out.insert(out.end(), bodyBytes.begin(), bodyBytes.end());
  }

  static void u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  static void u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
};

// Reads and parses one XML file; false with `error` set on failure.
bool parseFile(const std::string& path, std::unique_ptr<Node>& root, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Parser parser;
  parser.xml = XML_ParserCreate("UTF-8");
  parser.text = &text;
  XML_SetUserData(parser.xml, &parser);
  XML_SetElementHandler(parser.xml, onStart, onEnd);
  XML_SetCharacterDataHandler(parser.xml, onText);
  const bool parsed = XML_Parse(parser.xml, text.data(), int(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!parsed && parser.error.empty())
    parser.error = "line " + std::to_string(XML_GetCurrentLineNumber(parser.xml)) + ": " +
                   XML_ErrorString(XML_GetErrorCode(parser.xml));
  XML_ParserFree(parser.xml);
  if (!parser.error.empty() || parser.root == nullptr) {
    error = path + ": " + (parser.error.empty() ? "empty" : parser.error);
    return false;
  }
  root = std::move(parser.root);
  return true;
}

// Replaces every "scheme-include" element by the children of the document element of the file its "file"
// attribute names (relative to the including file's folder), so that a large part of a scheme can live in a
// file of its own. Included files may include others, up to a small depth (no cycles).
bool resolveIncludes(Node& n, const std::string& folder, int depth, std::string& error) {
  std::vector<std::unique_ptr<Node>> children;
  for (auto& child : n.children) {
    if (child->tag != "scheme-include") {
      if (!resolveIncludes(*child, folder, depth, error)) return false;
      children.push_back(std::move(child));
      continue;
    }
    std::string file;
    for (const auto& a : child->attrs)
      if (a.first == "file") file = a.second;
    if (file.empty() || depth >= 8) {
      error = "line " + std::to_string(child->line) + ": scheme-include needs a \"file\" (and no cycle)";
      return false;
    }
    const std::string path = file[0] == '/' ? file : folder + file;
    std::unique_ptr<Node> included;
    if (!parseFile(path, included, error)) return false;
    const size_t slash = path.rfind('/');
    const std::string innerFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (!resolveIncludes(*included, innerFolder, depth + 1, error)) return false;
    // The document element's "name" was read as an attribute (it is not an object); its children are.
    for (auto& grandchild : included->children) children.push_back(std::move(grandchild));
  }
  n.children = std::move(children);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qel_schemec <input.xml> <output>\n");
    return 1;
  }
  std::unique_ptr<Node> root;
  std::string error;
  const std::string input = argv[1];
  const size_t slash = input.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
  if (!parseFile(input, root, error) || !resolveIncludes(*root, folder, 0, error)) {
    std::fprintf(stderr, "qel_schemec: %s\n", error.c_str());
    return 1;
  }

  std::set<std::string> expanding;
  expandTemplates(*root, TemplateScope(), expanding);
  if (!checkLeftOutValues(*root, InheritedValues(), error)) {
    std::fprintf(stderr, "qel_schemec: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  Writer writer;
  const std::vector<uint8_t> out = writer.finish(*root);
  if (!writer.error.empty()) {
    std::fprintf(stderr, "qel_schemec: %s: %s\n", argv[1], writer.error.c_str());
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  file.close();  // a failure to flush the last bytes shows only here
  if (!file) {
    std::fprintf(stderr, "qel_schemec: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
