// The CPython extension module `velra`: argument conversion, the calling
// frame and the exception class. Everything else lives in the core.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"
#include "lib/limits.h"
#include "roads/roads.h"

namespace {

constexpr const char* kVersion = VELRA_VERSION;  // from pyproject.toml, by CMake

// ---- exception class -------------------------------------------------------

// Created once per process and never released. The interpreter lock is the
// once-only guard: creation runs with it held and does not release it.
PyObject* g_velra_error = nullptr;

PyObject* create_velra_error_type() {
  if (g_velra_error == nullptr) {
    g_velra_error = PyErr_NewExceptionWithDoc("velra.VelraError", "An velra error.", PyExc_Exception,
                                              nullptr);
    if (g_velra_error == nullptr && !PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "Failed to initialize new exception type.");
  }
  return g_velra_error;
}

// The class (borrowed) and the message (a new reference) that a VelraError
// is built from; false with a Python error set when either fails.
bool make_velra_error_arguments(const std::string& message, PyObject*& type, PyObject*& msg) {
  type = create_velra_error_type();
  if (type == nullptr) return false;
  msg = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  return msg != nullptr;
}

PyObject* velra_error_from_message(const std::string& message) {
  PyObject* type = nullptr;
  PyObject* msg = nullptr;
  if (!make_velra_error_arguments(message, type, msg)) return nullptr;
  PyErr_SetObject(type, msg);
  Py_DECREF(msg);
  return nullptr;
}

PyObject* core_error_to_python(const velra::CoreError& err) {
  return velra_error_from_message(velra::display_core_error(err));
}

// Marks that a Python exception is already set.
struct PythonErrorSet {};

// ---- argument conversion ---------------------------------------------------

std::string type_name(PyObject* obj) {
  if (obj == Py_None) return "None";
  std::string name = "object";
  PyObject* n = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__name__");
  if (n != nullptr) {
    PyObject* b = PyUnicode_Check(n) ? PyUnicode_AsUTF8String(n) : nullptr;
    if (b != nullptr) {
      name = PyBytes_AsString(b);
      Py_DECREF(b);
    }
    Py_DECREF(n);
  }
  PyErr_Clear();
  return name;
}

[[noreturn]] void bad_argument(const char* func, const char* param, const char* expected, PyObject* got) {
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %s", func, param, expected,
               type_name(got).c_str());
  throw PythonErrorSet{};
}

// A dict argument with an entry that is not str to str.
[[noreturn]] void bad_entry(const char* func, const char* param, const char* part, PyObject* got) {
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be dict of str to str, not dict with %s %s", func, param,
               type_name(got).c_str(), part);
  throw PythonErrorSet{};
}

// Is the str pure ASCII? Asked of str's own method, which a subclass cannot
// override, and which CPython answers without reading the text. The method
// is looked up once per module (its state), not on every argument.
bool is_ascii_str(PyObject* str, PyObject* isascii) {
  PyObject* result = PyObject_CallFunctionObjArgs(isascii, str, nullptr);
  if (result == nullptr) throw PythonErrorSet{};
  bool ascii = result == Py_True;
  Py_DECREF(result);
  return ascii;
}

// A str with more code points than the limit has bytes is over the limit
// whatever its encoding: it is refused before anything is copied. Its UTF-8
// size is known without encoding only when it is ASCII; otherwise the
// message gives the code-point count as what the size exceeds.
void check_str_length(PyObject* str, PyObject* isascii) {
  Py_ssize_t length = PyUnicode_GetLength(str);
  if (length < 0) throw PythonErrorSet{};
  const auto n = static_cast<std::size_t>(length);
  if (n <= velra::kMaxTextBytes) return;
  if (is_ascii_str(str, isascii)) velra::check_text_size(n);
  velra::raise(velra::ErrorKind::Message,
               "input text of more than " + std::to_string(n) + " bytes is too large (the limit is 1 GiB)");
}

// The interpreter's own UTF-8 view of a str. It is not in the 3.8 stable
// ABI but every CPython 3.8+ exports it; for an ASCII str it hands out the
// str's own storage, copying nothing and caching nothing, so it is only
// asked for such a str. Found at run time, so that the module keeps to the
// stable ABI where the function is missing.
using AsUtf8AndSize = const char* (*)(PyObject*, Py_ssize_t*);
AsUtf8AndSize find_as_utf8_and_size() {
  static const AsUtf8AndSize found =
      reinterpret_cast<AsUtf8AndSize>(dlsym(RTLD_DEFAULT, "PyUnicode_AsUTF8AndSize"));
  return found;
}

// A str that may encode to more than the limit is measured a slice at a
// time first, so that one over it is refused without its whole UTF-8 form
// ever being held. A slice that cannot be encoded stops the measuring: the
// encoding of the whole str then raises the error it always raised.
void check_utf8_size_by_slices(PyObject* str, Py_ssize_t length) {
  constexpr Py_ssize_t kSlice = Py_ssize_t{1} << 20;
  std::size_t bytes = 0;
  for (Py_ssize_t at = 0; at < length; at += kSlice) {
    PyObject* slice = PyUnicode_Substring(str, at, std::min(length, at + kSlice));
    if (slice == nullptr) throw PythonErrorSet{};
    PyObject* encoded = PyUnicode_AsUTF8String(slice);
    Py_DECREF(slice);
    if (encoded == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
      PyErr_Clear();
      return;
    }
    bytes += static_cast<std::size_t>(PyBytes_Size(encoded));
    Py_DECREF(encoded);
  }
  velra::check_text_size(bytes);
}

// A str's UTF-8 form: an ASCII str is read in place; any other is encoded
// into a bytes object, the one copy of a text on its way into the core. A
// lone surrogate raises UnicodeEncodeError.
class Utf8Text {
 public:
  // `isascii`: str's own method, from the module's state.
  Utf8Text(PyObject* str, PyObject* isascii) {
    check_str_length(str, isascii);
    if (AsUtf8AndSize as_utf8 = find_as_utf8_and_size(); as_utf8 != nullptr && is_ascii_str(str, isascii)) {
      Py_ssize_t size = 0;
      const char* data = as_utf8(str, &size);
      if (data == nullptr) throw PythonErrorSet{};
      Py_INCREF(str);
      held_ = str;
      view_ = std::string_view(data, static_cast<std::size_t>(size));
    } else {
      // Four bytes a code point at most: only a longer str can be over.
      const Py_ssize_t length = PyUnicode_GetLength(str);
      if (static_cast<std::size_t>(length) > velra::kMaxTextBytes / 4) check_utf8_size_by_slices(str, length);
      held_ = PyUnicode_AsUTF8String(str);
      if (held_ == nullptr) throw PythonErrorSet{};
      char* data = nullptr;
      Py_ssize_t size = 0;
      if (PyBytes_AsStringAndSize(held_, &data, &size) < 0) {
        Py_DECREF(held_);
        throw PythonErrorSet{};
      }
      view_ = std::string_view(data, static_cast<std::size_t>(size));
    }
    try {
      velra::check_text_size(view_.size());
    } catch (...) {
      Py_DECREF(held_);
      throw;
    }
  }
  ~Utf8Text() { Py_DECREF(held_); }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  std::string_view view() const { return view_; }

 private:
  PyObject* held_ = nullptr;  // the str itself, or the bytes of its UTF-8
  std::string_view view_;
};

PyObject* str_isascii(PyObject* module);

std::string utf8_of(PyObject* module, PyObject* str) { return std::string(Utf8Text(str, str_isascii(module)).view()); }

std::string text_arg(PyObject* module, const char* func, const char* param, PyObject* obj) {
  if (!PyUnicode_Check(obj)) bad_argument(func, param, "str", obj);
  return utf8_of(module, obj);
}

// A text argument that the core only reads during the call.
Utf8Text& text_view_arg(PyObject* module, std::optional<Utf8Text>& holder, const char* func, const char* param,
                        PyObject* obj) {
  if (!PyUnicode_Check(obj)) bad_argument(func, param, "str", obj);
  return holder.emplace(obj, str_isascii(module));
}

std::optional<std::string> optional_text_arg(PyObject* module, const char* func, const char* param, PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return std::nullopt;
  if (!PyUnicode_Check(obj)) bad_argument(func, param, "str or None", obj);
  return utf8_of(module, obj);
}

using SourceMap = std::map<std::string, std::string>;

std::optional<SourceMap> optional_sources_arg(PyObject* module, const char* func, const char* param, PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return std::nullopt;
  if (!PyDict_Check(obj)) bad_argument(func, param, "dict or None", obj);
  SourceMap out;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(obj, &pos, &key, &value)) {
    if (!PyUnicode_Check(key)) bad_entry(func, param, "key", key);
    if (!PyUnicode_Check(value)) bad_entry(func, param, "value", value);
    std::string k = utf8_of(module, key);
    out.insert_or_assign(std::move(k), utf8_of(module, value));
  }
  return out;
}

// ---- result conversion -----------------------------------------------------

PyObject* to_python(std::string_view s) {
  PyObject* o = PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  if (o == nullptr) throw PythonErrorSet{};
  return o;
}

// Owns one new reference; releases it unless handed on with release().
class PyRef {
 public:
  explicit PyRef(PyObject* o) : o_(o) {
    if (o_ == nullptr) throw PythonErrorSet{};
  }
  ~PyRef() { Py_XDECREF(o_); }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyObject* get() const { return o_; }
  PyObject* release() {
    PyObject* o = o_;
    o_ = nullptr;
    return o;
  }

 private:
  PyObject* o_;
};

PyObject* int_to_python(std::uint64_t n) {
  PyObject* o = PyLong_FromUnsignedLongLong(n);
  if (o == nullptr) throw PythonErrorSet{};
  return o;
}

// A list of `items`, each made by `make` (a new reference): sized once, not
// grown item by item.
template <class Items, class Make>
PyObject* list_of(const Items& items, Make&& make) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t i = 0;
  for (const auto& item : items)
    // Steals the item, even when it fails.
    if (PyList_SetItem(list.get(), i++, make(item)) < 0) throw PythonErrorSet{};
  return list.release();
}

PyObject* strings_to_python(const std::vector<std::string>& items) {
  return list_of(items, [](const std::string& s) { return to_python(s); });
}

// The keys of the outline's dicts: made and interned once per module (so
// once per interpreter, in the module's state), each with its hash kept,
// where a key given as a C string is made and looked up again for every
// item. The block kinds are few and recur likewise: made once per call.
enum OutlineKey {
  Kind, Symbol, Name, Depth, Start, End, Lemma, Onym, Genoses, KeyKey, Line,
  Dialektos, Blocks, Milestones, Onyms, Deixes, OutlineKeyCount
};

struct ModuleState {
  PyObject* outline_keys[OutlineKeyCount];
  PyObject* str_isascii;  // str.isascii, asked of every text argument
};

ModuleState* module_state(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

PyObject* str_isascii(PyObject* module) { return module_state(module)->str_isascii; }

int make_outline_keys(ModuleState* state) {
  static constexpr const char* kNames[OutlineKeyCount] = {
      "kind", "symbol", "name", "depth", "start", "end", "lemma", "onym", "genoses", "key", "line",
      "dialektos", "blocks", "milestones", "onyms", "deixes"};
  for (int k = 0; k < OutlineKeyCount; ++k) {
    state->outline_keys[k] = PyUnicode_InternFromString(kNames[k]);
    if (state->outline_keys[k] == nullptr) return -1;
  }
  return 0;
}

class OutlineKeys {
 public:
  using Key = OutlineKey;

  explicit OutlineKeys(PyObject* module) : keys_(module_state(module)->outline_keys) {}
  ~OutlineKeys() {
    for (auto& kind : kinds_) Py_DECREF(kind.second);
  }
  OutlineKeys(const OutlineKeys&) = delete;
  OutlineKeys& operator=(const OutlineKeys&) = delete;

  // Takes over `value`, a new reference.
  void set(PyObject* dict, Key key, PyObject* value) const {
    PyRef v(value);
    if (PyDict_SetItem(dict, keys_[key], v.get()) < 0) throw PythonErrorSet{};
  }
  // A new reference to the str of a block kind.
  PyObject* kind(const char* name) {
    for (auto& [at, str] : kinds_)
      if (at == name) {
        Py_INCREF(str);
        return str;
      }
    PyObject* str = to_python(std::string(name));
    kinds_.emplace_back(name, str);
    Py_INCREF(str);
    return str;
  }

 private:
  PyObject* const* keys_;  // borrowed from the module's state
  std::vector<std::pair<const char*, PyObject*>> kinds_;
};

PyObject* located_items_to_list(const std::vector<velra::LocatedKey>& items, OutlineKeys& keys) {
  return list_of(items, [&](const velra::LocatedKey& item) {
    PyRef d(PyDict_New());
    keys.set(d.get(), KeyKey, to_python(item.key));
    keys.set(d.get(), Line, int_to_python(item.line));
    return d.release();
  });
}

PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}

PyObject* outline_block_to_python(const velra::OutlineBlock& b, const velra::OutlineTexts& texts,
                                  OutlineKeys& keys) {
  PyRef d(PyDict_New());
  keys.set(d.get(), Kind, keys.kind(velra::outline_kind_name(b.kind)));
  keys.set(d.get(), Symbol, b.symbol != 0 ? to_python(texts.interned(b.symbol)) : none());
  keys.set(d.get(), Name, b.name != 0 ? to_python(texts.interned(b.name)) : none());
  keys.set(d.get(), Depth, int_to_python(b.depth));
  keys.set(d.get(), Start, int_to_python(b.start));
  keys.set(d.get(), End, int_to_python(b.end));
  keys.set(d.get(), Lemma, to_python(texts.get(b.lemma)));
  const velra::OutlineTexts::SuffixTexts suffix = texts.suffix(b.suffix);
  keys.set(d.get(), Onym, suffix.onym.present() ? to_python(texts.get(suffix.onym)) : none());
  keys.set(d.get(), Genoses,
           list_of(texts.get(suffix.genoses), [&](velra::OutlineTexts::Ref g) { return to_python(texts.get(g)); }));
  return d.release();
}

PyObject* outline_to_python(PyObject* module, const velra::OutlineRecord& record) {
  OutlineKeys keys(module);
  PyRef d(PyDict_New());
  keys.set(d.get(), Dialektos, to_python(record.dialektos));
  keys.set(d.get(), Blocks,
           list_of(record.blocks, [&](const velra::OutlineBlock& b) { return outline_block_to_python(b, record.texts, keys); }));
  keys.set(d.get(), Milestones, located_items_to_list(record.milestones, keys));
  keys.set(d.get(), Onyms, located_items_to_list(record.onyms, keys));
  keys.set(d.get(), Deixes, located_items_to_list(record.deixes, keys));
  return d.release();
}

// ---- calling frame ---------------------------------------------------------

// Runs one body; turns every failure into exactly one Python exception.
// The body runs with the interpreter lock held throughout: the core serves
// one call at a time (its call context, core/src/dendron/call_context.h, is
// one per process), so a body must not release the lock
// (Py_BEGIN_ALLOW_THREADS) before that context is made one per thread.
template <class Body>
PyObject* call_frame(Body&& body) noexcept {
  try {
    return body();
  } catch (const PythonErrorSet&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
  } catch (const velra::CoreError& err) {
    try {
      core_error_to_python(err);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    }
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_RuntimeError, "velra internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "velra internal error");
  }
  return nullptr;
}

bool parse_args(PyObject* args, PyObject* kwargs, const char* format, const char* const* names,
                PyObject** a, PyObject** b = nullptr, PyObject** c = nullptr) {
  // The limited API takes `char**` for the keyword list.
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(names), a, b, c) != 0;
}

// ---- the eight functions ---------------------------------------------------

PyObject* py_version(PyObject*, PyObject*) {
  return call_frame([]() { return to_python(kVersion); });
}

PyObject* py_check(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"text", "path", nullptr};
  PyObject* o_text = nullptr;
  PyObject* o_path = nullptr;
  if (!parse_args(args, kwargs, "O|O:check", names, &o_text, &o_path)) return nullptr;
  return call_frame([&]() -> PyObject* {
    std::optional<Utf8Text> held;
    std::string_view text = text_view_arg(module, held, "check", "text", o_text).view();
    std::string path = o_path ? text_arg(module, "check", "path", o_path) : std::string("doc.vld");
    return to_python(velra::roads::check(text, path));
  });
}

PyObject* py_brachy(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"text", "path", nullptr};
  PyObject* o_text = nullptr;
  PyObject* o_path = nullptr;
  if (!parse_args(args, kwargs, "O|O:brachy", names, &o_text, &o_path)) return nullptr;
  return call_frame([&]() -> PyObject* {
    std::optional<Utf8Text> held;
    std::string_view text = text_view_arg(module, held, "brachy", "text", o_text).view();
    std::string path = o_path ? text_arg(module, "brachy", "path", o_path) : std::string("doc.vld");
    return to_python(velra::roads::brachy(text, path));
  });
}

PyObject* py_plero(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"text", "lang", "path", nullptr};
  PyObject* o_text = nullptr;
  PyObject* o_lang = nullptr;
  PyObject* o_path = nullptr;
  if (!parse_args(args, kwargs, "O|OO:plero", names, &o_text, &o_lang, &o_path)) return nullptr;
  return call_frame([&]() -> PyObject* {
    std::optional<Utf8Text> held;
    std::string_view text = text_view_arg(module, held, "plero", "text", o_text).view();
    std::optional<std::string> lang = optional_text_arg(module, "plero", "lang", o_lang);
    std::string path = o_path ? text_arg(module, "plero", "path", o_path) : std::string("doc.vld");
    return to_python(velra::roads::plero(text, lang, path));
  });
}

PyObject* py_outline(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"text", "path", nullptr};
  PyObject* o_text = nullptr;
  PyObject* o_path = nullptr;
  if (!parse_args(args, kwargs, "O|O:outline", names, &o_text, &o_path)) return nullptr;
  return call_frame([&]() -> PyObject* {
    std::optional<Utf8Text> held;
    std::string_view text = text_view_arg(module, held, "outline", "text", o_text).view();
    std::string path = o_path ? text_arg(module, "outline", "path", o_path) : std::string("doc.vld");
    return outline_to_python(module, velra::roads::outline(text, path));
  });
}

PyObject* py_endo(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"format", "text", "scheme", nullptr};
  PyObject* o_format = nullptr;
  PyObject* o_text = nullptr;
  PyObject* o_scheme = nullptr;
  if (!parse_args(args, kwargs, "OO|O:endo", names, &o_format, &o_text, &o_scheme)) return nullptr;
  return call_frame([&]() -> PyObject* {
    std::string format = text_arg(module, "endo", "format", o_format);
    std::optional<Utf8Text> held;
    std::string_view text = text_view_arg(module, held, "endo", "text", o_text).view();
    std::optional<std::string> scheme = optional_text_arg(module, "endo", "scheme", o_scheme);
    return to_python(velra::roads::endo(format, text, scheme));
  });
}

PyObject* py_dialektos(PyObject* module, PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"id", "dir", "sources", nullptr};
  PyObject* o_id = nullptr;
  PyObject* o_dir = nullptr;
  PyObject* o_sources = nullptr;
  if (!parse_args(args, kwargs, "O|OO:dialektos", names, &o_id, &o_dir, &o_sources)) return nullptr;
  return call_frame([&]() -> PyObject* {
    std::string id = text_arg(module, "dialektos", "id", o_id);
    std::optional<std::string> dir = optional_text_arg(module, "dialektos", "dir", o_dir);
    std::optional<SourceMap> sources = optional_sources_arg(module, "dialektos", "sources", o_sources);
    return to_python(velra::roads::dialektos(id, dir, std::move(sources)));
  });
}

PyObject* py_std_dialektoi(PyObject*, PyObject*) {
  return call_frame([]() -> PyObject* { return strings_to_python(velra::roads::std_dialektoi()); });
}

// ---- module definition -----------------------------------------------------

#define VELRA_KW(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))

PyMethodDef g_methods[] = {
    {"version", py_version, METH_NOARGS,
     "version()\n--\n\nThe bindings (and wrapped core) version."},
    {"check", VELRA_KW(py_check), METH_VARARGS | METH_KEYWORDS,
     "check(text, path=\"doc.vld\")\n--\n\n"
     "Parse and validate a document or dialektos definition, routed\n"
     "on the declaration; returns \"document\" or \"dialektos\". `path`\n"
     "is where the source nominally lives: non-std dialektoi and\n"
     "imports resolve from its directory and errors locate there."},
    {"brachy", VELRA_KW(py_brachy), METH_VARARGS | METH_KEYWORDS,
     "brachy(text, path=\"doc.vld\")\n--\n\n"
     "Rewrite a document in the brachygraphic spelling (sim symbols;\n"
     "the canonical spelling)."},
    {"plero", VELRA_KW(py_plero), METH_VARARGS | METH_KEYWORDS,
     "plero(text, lang=None, path=\"doc.vld\")\n--\n\n"
     "Rewrite a document in the plerographic spelling (sim names in\n"
     "braces). `lang` spells sim names from that language's glossa\n"
     "(`<dialektos>.<lang>.glossa`), falling back to primary names\n"
     "where the glossa is silent."},
    {"outline", VELRA_KW(py_outline), METH_VARARGS | METH_KEYWORDS,
     "outline(text, path=\"doc.vld\")\n--\n\n"
     "The document's structural outline as plain dicts and lists:\n"
     "blocks with line spans, and located milestones, onyms, and\n"
     "deixes (`{\"key\": ..., \"line\": ...}` each)."},
    {"endo", VELRA_KW(py_endo), METH_VARARGS | METH_KEYWORDS,
     "endo(format, text, scheme=None)\n--\n\n"
     "Foreign format -> canonical velra (brachygraphic spelling).\n"
     "Formats: markdown | html | rst | org | djot | docbook | bibtex\n"
     "| jats | tei | usfm | usx | osis. `scheme` applies a\n"
     "versification milestone scheme (usfm/usx/osis only)."},
    {"dialektos", VELRA_KW(py_dialektos), METH_VARARGS | METH_KEYWORDS,
     "dialektos(id, dir=None, sources=None)\n--\n\n"
     "Resolve a dialektos by id and return its canonical\n"
     "serialization. `dir` resolves from a directory on disk;\n"
     "`sources` resolves from a dict of in-memory artifacts keyed by\n"
     "file name (e.g. `{\"demo.lektos\": \"...\"}`). The two are\n"
     "mutually exclusive; with neither, only the embedded std\n"
     "dialektoi resolve."},
    {"std_dialektoi", py_std_dialektoi, METH_NOARGS,
     "std_dialektoi()\n--\n\nThe ids of the embedded std dialektoi."},
};

// Adds `value` (a new reference, stolen) as attribute `name` and to __all__.
int add_member(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return -1;
  }
  PyObject* n = PyUnicode_FromString(name);
  if (n == nullptr) return -1;
  int rc = PyList_Append(all, n);
  Py_DECREF(n);
  return rc;
}

PyObject* module_all_list(PyObject* module) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (dict == nullptr) return nullptr;
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (all != nullptr) {
    Py_INCREF(all);
    return all;
  }
  all = PyList_New(0);
  if (all == nullptr) return nullptr;
  if (PyDict_SetItemString(dict, "__all__", all) < 0) {
    Py_DECREF(all);
    return nullptr;
  }
  return all;
}

int add_module_members(PyObject* module, PyObject* all) {
  PyObject* modname = PyModule_GetNameObject(module);
  if (modname == nullptr) return -1;
  int rc = 0;
  for (PyMethodDef& def : g_methods) {
    rc = add_member(module, all, def.ml_name, PyCFunction_NewEx(&def, module, modname));
    if (rc < 0) break;
  }
  Py_DECREF(modname);
  return rc;
}

int module_exec(PyObject* module) {
  if (module == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "module_exec received no module");
    return -1;
  }
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "module_exec expects a module object");
    return -1;
  }
  if (make_outline_keys(module_state(module)) < 0) return -1;
  module_state(module)->str_isascii =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "isascii");
  if (module_state(module)->str_isascii == nullptr) return -1;
  PyObject* all = module_all_list(module);
  if (all == nullptr) return -1;
  int rc = add_module_members(module, all);
  if (rc == 0) {
    PyObject* type = create_velra_error_type();
    if (type == nullptr) {
      rc = -1;
    } else {
      Py_INCREF(type);
      rc = add_member(module, all, "VelraError", type);
    }
  }
  Py_DECREF(all);
  return rc;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

int module_clear(PyObject* module) {
  if (ModuleState* state = module_state(module)) {
    for (PyObject*& key : state->outline_keys) Py_CLEAR(key);
    Py_CLEAR(state->str_isascii);
  }
  return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "velra",
    "",
    sizeof(ModuleState),
    nullptr,
    g_slots,
    nullptr,
    module_clear,
    module_free,
};

}  // namespace

PyMODINIT_FUNC PyInit_velra(void) { return PyModuleDef_Init(&g_module); }
