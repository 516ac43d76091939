// SPDX-License-Identifier: GPL-3.0-or-later
// The engines as the Python module veltrano._core; the package veltrano (veltrano/__init__.py)
// re-exports it with the cluster batch. Only core (and through it numeric, io, plot) is linked.

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QtGlobal>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch_engine.h"
#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "core/plot_engine.h"
#include "core/table_export.h"
#include "core/user_error.h"
#include "io/save_file.h"
#include "numeric/cancel.h"
#include "numeric/least_squares.h"
#include "numeric/parallel.h"
#include "plot/axes.h"
#include "plot/export.h"
#include "plot/figure.h"
#include "plot/types.h"
#include "raman_batch.h"
#include "sample_block.h"

namespace py = pybind11;
using namespace veltrano;

namespace {

using InArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A result array handed to NumPy without a copy: the array owns the engine's buffer.
py::array_t<double> to_numpy(ArrayXd a) {
  // The array is moved to the heap because the capsule needs an address that outlives this call.
  // NumPy keeps the capsule as the array's base and frees the buffer with the last reference to
  // it. The parameter is taken by value: a caller passing a named array gets a copy and keeps its
  // own, while one passing std::move gives its buffer away.
  auto* owned = new ArrayXd(std::move(a));
  py::capsule keeper(owned, [](void* p) { delete static_cast<ArrayXd*>(p); });
  return py::array_t<double>({owned->size()}, {static_cast<py::ssize_t>(sizeof(double))},
                             owned->data(), keeper);
}

py::array_t<double> to_numpy(const std::vector<double>& v) {
  // Copied element by element into an engine array first, so the Python array never points into
  // the vector, which may belong to a result that dies earlier.
  ArrayXd a(static_cast<Eigen::Index>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a[static_cast<Eigen::Index>(i)] = v[i];
  return to_numpy(std::move(a));
}

// The engines take owned arrays; NumPy's contiguous doubles are copied once into them.
ArrayXd from_numpy(const InArray& a, const char* name) {
  // InArray has already converted lists, integers and strided arrays to contiguous doubles, so
  // only the shape is left to check. A 2×3 array is refused with "tem 2", and a bare number,
  // having no dimension, with "tem 0".
  if (a.ndim() != 1)
    throw UserError(std::string(name) + " deve ser um vetor de uma dimensão (tem " +
                    std::to_string(a.ndim()) + ").");
  // The copy also lets the engines run with the interpreter free: another Python thread may write
  // to the NumPy array meanwhile without touching this data.
  return Eigen::Map<const ArrayXd>(a.data(), a.size());
}

void same_length(const ArrayXd& x, const ArrayXd& y) {
  // Called before the engine starts, so a mismatch is reported with both sizes. Two empty arrays
  // pass this check.
  if (x.size() != y.size())
    throw UserError("x e y têm tamanhos diferentes (" + std::to_string(x.size()) + " e " +
                    std::to_string(y.size()) + ").");
}

// Ctrl+C while the engines work: the token of the call on Python's main thread, cancelled by
// a handler of our own (setting an atomic flag is all a signal handler may do).
std::atomic<numeric::CancelToken*> g_interruptible{nullptr};
// Kept apart from the token: the token tells the engine to stop, while this flag tells
// interruptible afterwards that the reason was Ctrl+C, even if the work ended before it noticed.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
  g_interrupted = 1;
  // The pointer is null outside a call on the main thread, hence the test.
  if (numeric::CancelToken* t = g_interruptible.load()) t->cancel();
}

// Python runs its signal handlers on the main thread only, so that is the thread where an
// interrupt can be handed on. The call uses Python objects and needs the interpreter lock, so
// interruptible makes it before letting the lock go.
bool on_main_thread() {
  const py::object threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// Runs engine work on this thread with the interpreter free for other threads, under a cancel
// token of its own. On Python's main thread Ctrl+C cancels it, and then reaches Python as the
// interpreter's own handler has it (KeyboardInterrupt by default). The engine's exception
// returns here.
template <class F>
auto interruptible(F&& work) -> decltype(work()) {
  // The token lives in this stack frame while the signal handler reaches it through a global
  // pointer, so that pointer has to be withdrawn before the function returns or throws.
  numeric::CancelToken token;
  const numeric::CancelScope scope(&token);
  // The first sigaction below passes no new handler and only reads the present one into previous.
  // SA_SIGINFO is tested before sa_handler because the two kinds of handler may share storage, and
  // the field means something only without that flag.
  struct sigaction ours {
  }, previous{};
  // Off the main thread Python never sees the signal; an ignored one stays ignored.
  if (!on_main_thread() || (sigaction(SIGINT, nullptr, &previous) == 0 &&
                            !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)) {
    // This path leaves the global pointer and the handler alone, so a call on a worker thread does
    // not disturb one running on the main thread. If work throws, unwinding takes the interpreter
    // lock back before pybind11 sees the exception.
    py::gil_scoped_release free_interpreter;
    return work();
  }
  ours.sa_handler = on_interrupt;
  sigemptyset(&ours.sa_mask);
  // The old interrupt is forgotten and the token published before the handler goes in, since a
  // signal may arrive as soon as sigaction returns.
  g_interrupted = 0;
  g_interruptible.store(&token);
  sigaction(SIGINT, &ours, &previous);
  // Runs on success and on failure alike. It calls into Python, so it must come after the scope
  // that released the interpreter has closed.
  const auto restore = [&] {
    sigaction(SIGINT, &previous, nullptr);
    g_interruptible.store(nullptr);
    // An interrupt wins over whatever the work produced: a finished result is dropped and an
    // engine failure is not reported, because this throws before either is looked at.
    if (g_interrupted) {
      // Python's handler sees the interrupt as if it had come now.
      PyErr_SetInterruptEx(SIGINT);
      // A non-zero answer means that Python's handler raised, and that exception goes on to the
      // caller. If the handler merely returned, Cancelled is thrown, since the work may have
      // stopped halfway.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      throw Cancelled();
    }
  };
  // The exception is stored rather than left to fly, so that the previous handler is back in place
  // and the interpreter lock is held before it goes on.
  std::exception_ptr failure;
  // An optional spares the result type a default constructor. It cannot hold void, so work has to
  // return something; callers with nothing to give return 0.
  std::optional<decltype(work())> result;
  {
    py::gil_scoped_release free_interpreter;
    try {
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  restore();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// Turns the short names "auto" and "ia" into the engine's own and checks the others against
// FIT_MODELS. That list also holds separator entries, which are refused, except for the two
// searches, which are accepted even when counted among the separators.
std::string fit_name(const std::string& model) {
  if (model == "auto") return "Automático (Melhor Ajuste)";
  if (model == "ia") return "Ajuste Inteligente (IA)";
  for (const std::string& m : FIT_MODELS) {
    if (m != model) continue;
    if (FIT_SEPARATORS.count(m) == 0 || m == "Automático (Melhor Ajuste)" ||
        m == "Ajuste Inteligente (IA)")
      return m;
  }
  throw UserError("Modelo desconhecido: '" + model +
                  "'. Use um nome de veltrano.FIT_MODELS, \"auto\" ou \"ia\".");
}

// ---- Results as Python objects (copies of the engine's records, arrays owned by NumPy).

struct PyModel {
  // Built elsewhere by brace lists in the order name, labels, func, so the order of the members
  // matters.
  std::string name;
  std::vector<std::string> labels;
  ModelFunction func;
  py::array_t<double> call(const InArray& x, const std::vector<double>& p) const {
    // Checked before the call so that func receives one value for each label, in the same order.
    if (p.size() != labels.size())
      throw UserError("O modelo '" + name + "' tem " + std::to_string(labels.size()) +
                      " parâmetros; foram dados " + std::to_string(p.size()) + ".");
    const ArrayXd xs = from_numpy(x, "x");
    return to_numpy(func(xs, p));
  }
};

// fit fills this with the brace list {model, k, r2, aicc, bic}. The last three are all doubles, so
// reordering them here would swap values without a compile error.
struct RankingEntry {
  std::string model;
  int k = 0;
  double r2 = 0, aicc = 0, bic = 0;
};

// One shape for the results of the general fit and of the thermal lens fits. labels, params and
// errors run in parallel by position, and func takes params as they stand.
struct PyFit {
  std::string model;
  std::vector<std::string> labels;
  std::vector<double> params, errors;
  std::string errors_note;
  double r2 = 0;
  ModelFunction func;
  std::string equation;
  Derived derived;
  // Models fitted by the search, best first; empty when one model was asked for.
  std::vector<RankingEntry> ranking;
};

std::vector<std::string> labels_of(const std::string& model, std::size_t n) {
  // The table's labels are used only when their number matches the parameters; otherwise neutral
  // names are made, so n = 3 gives p0, p1, p2.
  const auto it = PARAM_LABELS.find(model);
  if (it != PARAM_LABELS.end() && it->second.size() == n) return it->second;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = "p";  // appended: GCC 12 warns falsely on "p" + …
    name += std::to_string(i);
    out.push_back(std::move(name));
  }
  return out;
}

// The result is taken by value so its members can be moved out. ranking is left empty, since no
// search took place. The complete Shen model is recognised by its exact name, which fit_shen_full
// passes as a literal: the two strings must stay equal, or the labels fall back to labels_of.
PyFit from_thermal(ThermalLensResult r, const std::string& model) {
  PyFit f;
  f.model = model;
  f.labels = model == "Lente Térmica (Shen Completo)" ? std::vector<std::string>{"I₀", "θ", "tc"}
                                                      : labels_of(model, r.params.size());
  f.params = std::move(r.params);
  f.errors = std::move(r.std_errors.values);
  f.errors_note = std::move(r.std_errors.note);
  f.r2 = r.r2;
  f.func = std::move(r.func);
  f.equation = std::move(r.equation);
  f.derived = std::move(r.derived);
  return f;
}

// A derived value is either a number or a text, and each goes over as the matching Python type.
// restore_sample relies on that difference to choose the type on the way back.
py::object derived_to_py(const Derived& d) {
  py::dict out;
  for (const auto& [k, v] : d) {
    if (const auto* x = std::get_if<double>(&v))
      out[py::str(k)] = *x;
    else
      out[py::str(k)] = std::get<std::string>(v);
  }
  return out;
}

// Fonts and painting need an application object; a script or a worker has none.
void ensure_gui() {
  // A program that already has a Qt application keeps it as it is: platform, message handler and
  // locale are then left alone.
  if (QCoreApplication::instance() != nullptr) return;
  // With "offscreen" Qt paints without a display, as on a server; a platform chosen by the user in
  // the environment is respected.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QGuiApplication keeps references to argc and argv, which must stay valid for as
  // long as the application exists.
  static int argc = 1;
  static char name[] = "veltrano";
  static char* argv[] = {name, nullptr};
  // Qt's notes about the session (no runtime folder on a server) are not the user's business.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // Only warnings that begin with QStandardPaths are dropped; every other message still reaches
    // stderr.
    if (type == QtWarningMsg && msg.startsWith(QLatin1String("QStandardPaths"))) return;
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
  });
  // Never deleted, so the application lasts until the process ends, and later calls return at the
  // instance test above.
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  // Numbers keep the decimal point whatever locale the toolkit adopted.
  std::setlocale(LC_NUMERIC, "C");
}

// ---- The batch, with what a cluster needs to move a sample's result between processes.

struct PyBatch {
  // exp is declared before batch because batch is built from it: members are made in the order of
  // declaration and destroyed in reverse.
  ExperimentalEngine exp;
  BatchEngine batch{exp};
  PlotEngine plot;
};

// The keys are a contract with restore_sample, which reads every one of them back, so a field
// added here needs its counterpart there. Arrays are copied, and empty optionals become None. The
// fitted function is left out, as it cannot be expressed as plain data.
py::dict sample_state(const SampleResult& s) {
  py::dict d;
  d["label"] = s.label;
  d["x"] = to_numpy(s.x);
  d["y"] = to_numpy(s.y);
  d["color"] = s.color;
  d["model"] = s.model;
  d["popt"] = s.popt;
  d["plabels"] = s.plabels;
  d["r2"] = s.r2;
  d["derived"] = derived_to_py(s.derived);
  d["std_errors"] = s.std_errors.values;
  d["std_errors_note"] = s.std_errors.note;
  d["derived_errors"] = s.derived_errors;
  d["error"] = s.error;
  d["averaged"] = s.averaged;
  d["y_std"] = to_numpy(s.y_std);
  d["n_cycles"] = s.n_cycles;
  d["period"] = s.period;
  d["x_raw"] = to_numpy(s.x_raw);
  d["y_raw"] = to_numpy(s.y_raw);
  return d;
}

ArrayXd array_item(const py::dict& d, const char* key) {
  // The key doubles as the name in the error message, so a badly shaped array is reported by its
  // field.
  return from_numpy(d[key].cast<InArray>(), key);
}

// The inverse of sample_state: it appends a sample to the batch and then fills in the results,
// without fitting again.
void restore_sample(PyBatch& b, const py::dict& d) {
  SampleResult& s =
      b.batch.add_sample(d["label"].cast<std::string>(), array_item(d, "x"), array_item(d, "y"));
  s.color = d["color"].cast<std::optional<std::string>>();
  s.model = d["model"].cast<std::optional<std::string>>();
  s.popt = d["popt"].cast<std::optional<std::vector<double>>>();
  s.plabels = d["plabels"].cast<std::vector<std::string>>();
  s.r2 = d["r2"].cast<std::optional<double>>();
  // Cleared first so that the sample ends up with exactly the derived values of the dictionary.
  s.derived.clear();
  for (const auto& [k, v] : d["derived"].cast<py::dict>()) {
    // A Python string becomes the text alternative; anything else must convert to a double, so an
    // integer is stored as a floating-point number.
    if (py::isinstance<py::str>(v))
      s.derived[k.cast<std::string>()] = v.cast<std::string>();
    else
      s.derived[k.cast<std::string>()] = v.cast<double>();
  }
  s.std_errors.values = d["std_errors"].cast<std::vector<double>>();
  s.std_errors.note = d["std_errors_note"].cast<std::string>();
  s.derived_errors = d["derived_errors"].cast<std::map<std::string, double>>();
  s.error = d["error"].cast<std::optional<std::string>>();
  s.averaged = d["averaged"].cast<bool>();
  s.y_std = array_item(d, "y_std");
  s.n_cycles = d["n_cycles"].cast<int>();
  s.period = d["period"].cast<double>();
  s.x_raw = array_item(d, "x_raw");
  s.y_raw = array_item(d, "y_raw");
  // The curve is rebuilt from the model's name and the derived values, so both must have been
  // restored by now. Without a model or parameters there is no curve to rebuild.
  if (s.model && s.popt) s.func = function_for(*s.model, s.derived);
}

// The path as the file layer names it (the bytes of the system's own name, whatever they are).
QString qt_path(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // The file layer's error is raised again as a UserError with the path added, so a script sees
  // which file failed.
  try {
    io::save_file(qt_path(path), text);
  } catch (const io::SaveError& e) {
    throw UserError("Não foi possível salvar '" + qt_path(path).toStdString() + "': " + e.what());
  }
}

ExportTable table_of(const PyBatch& b, std::optional<std::vector<std::string>> keys,
                     const std::map<std::string, double>& scale, bool include_r2) {
  return export_table(b.batch, std::move(keys), scale, include_r2);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Os motores do VELTRANO (núcleo em C++).";

  // Static because the translator below is kept by pybind11 and uses it long after this function
  // has returned; a static also needs no capture. Its base is ValueError, so scripts may catch
  // either type.
  static py::exception<UserError> error(m, "VeltranoError", PyExc_ValueError);
  // The exception is thrown again only to find its type. The clauses are tried from top to bottom,
  // so a type derived from another in the list has to stand before it. A type that none of them
  // catches leaves this function, and pybind11 passes it on to the translators registered earlier.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Cancelled& e) {
      // Both kinds of cancellation look like Ctrl+C to Python, so an "except VeltranoError" around
      // a loop of fits does not swallow them.
      PyErr_SetString(PyExc_KeyboardInterrupt, e.what());
    } catch (const FitCancelled& e) {
      PyErr_SetString(PyExc_KeyboardInterrupt, e.what());
    } catch (const UserError& e) {
      PyErr_SetString(error.ptr(), e.what());
    } catch (const plot::PlotError& e) {
      PyErr_SetString(error.ptr(), e.what());
    } catch (const numeric::FitError& e) {
      PyErr_SetString(error.ptr(), e.what());
    } catch (const io::SaveError& e) {
      PyErr_SetString(error.ptr(), e.what());
    } catch (const std::bad_alloc&) {
      PyErr_SetString(PyExc_MemoryError, "memória insuficiente");
    }
  });

  // ---- Data.
  py::class_<DataTable>(m, "Table", "Tabela lida de um arquivo: nomes e colunas numéricas.")
      .def_property_readonly("names", [](const DataTable& t) { return t.names; })
      .def_property_readonly("columns",
                             [](const DataTable& t) {
                               // Each access copies every column into new arrays: writing to them
                               // does not change the table, and a loop should fetch the list once.
                               py::list out;
                               for (const ArrayXd& c : t.columns) out.append(to_numpy(c));
                               return out;
                             })
      .def("__len__", [](const DataTable& t) { return t.columns.size(); })
      .def(
          "__getitem__",
          [](const DataTable& t, py::object key) {
            // Integers are positions, and negative ones count from the end: with three columns, -1
            // becomes 2, while -4 becomes -1 and is refused. The class has no __iter__, so Python
            // iterates by calling this from 0 upwards, and the IndexError is what ends the loop.
            if (py::isinstance<py::int_>(key)) {
              auto i = key.cast<long>();
              const long n = static_cast<long>(t.columns.size());
              if (i < 0) i += n;
              if (i < 0 || i >= n) throw py::index_error("coluna fora da tabela");
              return to_numpy(t.columns[static_cast<std::size_t>(i)]);
            }
            const std::string name = key.cast<std::string>();
            // Bounded by both lists, so a name without a column is not found rather than read past
            // the end.
            for (std::size_t i = 0; i < t.names.size() && i < t.columns.size(); ++i)
              if (t.names[i] == name) return to_numpy(t.columns[i]);
            throw py::key_error("coluna '" + name + "' não existe");
          },
          "Coluna por posição ou por nome (a primeira com o nome).")
      .def("__repr__", [](const DataTable& t) {
        std::string s = "<veltrano.Table";
        for (const auto& n : t.names) s += " '" + n + "'";
        if (!t.columns.empty()) s += " × " + std::to_string(t.columns.front().size()) + " linhas";
        return s + ">";
      });

  m.def(
      "load_table",
      [](const std::filesystem::path& path) {
        // The path is already a C++ value here, so reading the file touches no Python object while
        // the interpreter is free.
        return interruptible([&] { return load_table(path); });
      },
      py::arg("path"),
      "Lê um arquivo de dados (texto, .csv, .xlsx, .xls) numa tabela. Falhas levantam\n"
      "VeltranoError com a mensagem do programa.");

  // ---- The model table.
  m.attr("FIT_MODELS") = FIT_MODELS;
  // These attributes are converted once, at import. Python gets copies, and changing them has no
  // effect on the engines.
  m.attr("FIT_SEPARATORS") = std::vector<std::string>(FIT_SEPARATORS.begin(), FIT_SEPARATORS.end());
  m.attr("TL_MODELS") = TL_MODELS;
  m.attr("PARAM_LABELS") = PARAM_LABELS;

  py::class_<PyModel>(m, "Model", "Um modelo da biblioteca: nome, parâmetros e núcleo.")
      .def_readonly("name", &PyModel::name)
      .def_readonly("labels", &PyModel::labels)
      .def(
          "__call__",
          [](const PyModel& md, const InArray& x, py::args p) {
            // A single argument that is neither a float nor an int is read as the whole list of
            // parameters: m(x, [1.0, 0.5]) and m(x, 1.0, 0.5) give the same two values, while m(x,
            // 2.0) gives one. With no argument after x the list is empty, and call() compares its
            // size with the labels.
            std::vector<double> ps;
            if (p.size() == 1 && !py::isinstance<py::float_>(p[0]) &&
                !py::isinstance<py::int_>(p[0]))
              ps = p[0].cast<std::vector<double>>();
            else
              for (auto v : p) ps.push_back(v.cast<double>());
            return md.call(x, ps);
          },
          py::arg("x"), "Valores do modelo em x: m(x, p0, p1, …) ou m(x, [p0, p1, …]).")
      .def("__repr__", [](const PyModel& md) { return "<veltrano.Model '" + md.name + "'>"; });

  m.def(
      "models",
      [] {
        std::vector<PyModel> out;
        for (auto& [name, f] : _all_models()) {
          // A model without an entry in the label table stays in the list with empty labels,
          // unlike in model() below, which refuses it.
          const auto it = PARAM_LABELS.find(name);
          out.push_back(
              {name, it == PARAM_LABELS.end() ? std::vector<std::string>{} : it->second, f});
        }
        return out;
      },
      "Os modelos da busca automática, na ordem da busca.");
  m.def(
      "model",
      [](const std::string& name) {
        for (auto& [n, f] : _all_models()) {
          const auto it = PARAM_LABELS.find(n);
          // Both conditions must hold, so a model of the search that has no labels is reported as
          // unknown too.
          if (n == name && it != PARAM_LABELS.end()) return PyModel{n, it->second, f};
        }
        throw UserError("Modelo desconhecido: '" + name + "'.");
      },
      py::arg("name"), "O modelo de nome dado (ver models()).");
  m.def(
      "shen_full_model",
      [](double mm, std::optional<double> M, double V) {
        // The geometry is bound into the function here, which leaves the three labelled values as
        // its parameters. The labels repeat those in from_thermal, so that a model and a fit of it
        // name their parameters alike.
        return PyModel{
            "Lente Térmica (Shen Completo)", {"I₀", "θ", "tc"}, make_shen_full(mm, M, V)};
      },
      py::arg("m") = 1.0, py::arg("M") = py::none(), py::arg("V") = 1.0,
      "O modelo de Shen completo com a geometria fixa (M ausente: M = m).");

  // ---- Fits.
  py::class_<RankingEntry>(m, "RankingEntry", "Um modelo ajustado pela busca.")
      .def_readonly("model", &RankingEntry::model)
      .def_readonly("k", &RankingEntry::k)
      .def_readonly("r2", &RankingEntry::r2)
      .def_readonly("aicc", &RankingEntry::aicc)
      .def_readonly("bic", &RankingEntry::bic);

  // params and errors are copied into a new array at each access, so a script that edits one
  // leaves the fit, and the curve it evaluates, unchanged.
  py::class_<PyFit>(m, "FitResult", "Resultado de um ajuste.")
      .def_readonly("model", &PyFit::model)
      .def_readonly("labels", &PyFit::labels)
      .def_property_readonly("params", [](const PyFit& f) { return to_numpy(f.params); })
      .def_property_readonly(
          "errors", [](const PyFit& f) { return to_numpy(f.errors); },
          "Erros padrão dos parâmetros (NaN quando indefinidos).")
      .def_readonly("errors_note", &PyFit::errors_note)
      .def_readonly("r2", &PyFit::r2)
      .def_readonly("equation", &PyFit::equation)
      .def_property_readonly("derived", [](const PyFit& f) { return derived_to_py(f.derived); })
      .def_readonly("ranking", &PyFit::ranking,
                    "Modelos ajustados pela busca, o melhor primeiro (vazia sem busca).")
      .def("as_dict",
           [](const PyFit& f) {
             // Pairs labels and values by position and stops at the shorter list. A repeated label
             // would keep the last value, as in any dictionary.
             py::dict d;
             for (std::size_t i = 0; i < f.labels.size() && i < f.params.size(); ++i)
               d[py::str(f.labels[i])] = f.params[i];
             return d;
           })
      .def(
          "__call__",
          [](const PyFit& f, const InArray& x) {
            const ArrayXd xs = from_numpy(x, "x");
            return to_numpy(f.func(xs, f.params));
          },
          py::arg("x"), "A curva ajustada em x.")
      .def("__repr__", [](const PyFit& f) {
        return "<veltrano.FitResult '" + f.model + "' R²=" + std::to_string(f.r2) + ">";
      });

  m.def(
      "fit",
      [](const InArray& xa, const InArray& ya, const std::string& model) {
        // Everything that needs Python or can be refused early is done first: arrays copied,
        // lengths compared, the name resolved. Only C++ data is then used inside interruptible.
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        const std::string name = fit_name(model);
        // A new engine for each call, so fits running on several Python threads share no engine
        // object.
        ExperimentalEngine exp;
        FitResult r = interruptible([&] { return exp.apply_fit(x, y, name); });
        // An empty params means that the fit did not converge; it becomes an exception here, so a
        // FitResult always carries parameters.
        if (!r.params) throw UserError("O ajuste '" + name + "' não convergiu.");
        PyFit f;
        f.model = r.model;
        // The name comes from the result, since the requested one may stand for a search and not
        // for a model. The labels are made before the next line moves the parameters out, as their
        // number is needed here.
        f.labels = labels_of(r.model, r.params->size());
        f.params = std::move(*r.params);
        f.errors = std::move(r.std_errors.values);
        f.errors_note = std::move(r.std_errors.note);
        f.r2 = r.r2;
        f.func = std::move(r.func);
        // The equation and the derived values are worked out from f.params, because r.params has
        // been moved from by now.
        f.equation = ExperimentalEngine::format_result(f.model, f.params, f.r2);
        f.derived = BatchEngine::_derive(f.model, f.params);
        for (const FitRankEntry& e : r.ranking) f.ranking.push_back({e.model, e.k, e.r2, e.aicc, e.bic});
        return f;
      },
      py::arg("x"), py::arg("y"), py::arg("model") = "auto",
      "Ajusta y(x) com um modelo de FIT_MODELS, com \"auto\" (melhor R² ajustado) ou \"ia\"\n"
      "(busca guiada pela forma dos dados).");

  m.def(
      "fit_thermal_lens",
      [](const InArray& xa, const InArray& ya, const std::string& model) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        // Only these two models go through the robust fit; the complete one needs its geometry and
        // has fit_shen_full.
        if (model != "Lente Térmica (Shen)" && model != "Lente Térmica + Offset")
          throw UserError("Modelo de lente térmica desconhecido: '" + model + "'.");
        ExperimentalEngine exp;
        return from_thermal(interruptible([&] { return exp.fit_thermal_lens_robust(x, y, model); }),
                            model);
      },
      py::arg("t"), py::arg("y"), py::arg("model") = "Lente Térmica + Offset",
      "Ajuste robusto de lente térmica (vários pontos de partida).");
  m.def(
      "fit_shen_full",
      [](const InArray& xa, const InArray& ya, double mm, std::optional<double> M, double V,
         std::optional<double> beam_radius) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        ExperimentalEngine exp;
        // from_thermal compares this literal with its own to choose the labels I₀, θ, tc.
        return from_thermal(
            interruptible([&] { return exp.fit_shen_full(x, y, mm, M, V, beam_radius); }),
            "Lente Térmica (Shen Completo)");
      },
      py::arg("t"), py::arg("y"), py::arg("m") = 1.0, py::arg("M") = py::none(), py::arg("V") = 1.0,
      py::arg("beam_radius") = py::none(),
      "Modelo de Shen completo com a geometria (m, M, V); com beam_radius (m), D em derived.");

  py::class_<RamanResult>(m, "RamanResult", "Deconvolução de um espectro em picos.")
      .def_property_readonly("params", [](const RamanResult& r) { return to_numpy(r.params); })
      .def_property_readonly("errors",
                             [](const RamanResult& r) { return to_numpy(r.std_errors.values); })
      .def_property_readonly("total", [](const RamanResult& r) { return to_numpy(r.total); })
      .def_property_readonly("components",
                             [](const RamanResult& r) {
                               // One array per component, in the engine's order, copied at each
                               // access like the columns of a Table.
                               py::list out;
                               for (const ArrayXd& c : r.components) out.append(to_numpy(c));
                               return out;
                             })
      .def_readonly("r2", &RamanResult::r2)
      .def_readonly("peak_texts", &RamanResult::peak_texts);
  m.def(
      "raman_deconvolution",
      [](const InArray& xa, const InArray& ya, double n_peaks, const std::string& shape) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        // The shape is checked before the engine is made, so a wrong name fails without any
        // fitting.
        check_raman_shape(shape);
        ExperimentalEngine exp;
        return interruptible([&] { return exp.raman_deconvolution(x, y, n_peaks, shape); });
      },
      py::arg("x"), py::arg("y"), py::arg("n_peaks") = 2, py::arg("shape") = "Lorentziano",
      "Soma de n_peaks picos (\"Lorentziano\", \"Gaussiano\" ou \"Pseudo-Voigt\"); parâmetros\n"
      "pico a pico.");

  // ---- Signal operations.
  m.def(
      "smooth",
      [](const InArray& ya, double window) {
        const ArrayXd y = from_numpy(ya, "y");
        // Runs with the interpreter held and without a cancel token, unlike correct_baseline
        // below, which goes through interruptible.
        return to_numpy(ExperimentalEngine::smooth_data(y, window));
      },
      py::arg("y"), py::arg("window") = 11, "Suavização de Savitzky–Golay.");
  m.def(
      "correct_baseline",
      [](const InArray& xa, const InArray& ya, const std::string& method, double lam) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        return to_numpy(
            interruptible([&] { return ExperimentalEngine::correct_baseline(x, y, method, lam); }));
      },
      py::arg("x"), py::arg("y"), py::arg("method") = "Linear  (ponto a ponto)",
      py::arg("lam") = 1e5, "y sem a linha de base do método dado.");
  m.def(
      "manual_baseline",
      [](const InArray& xa, std::vector<std::pair<double, double>> points) {
        // The points arrive as a converted copy, which the engine may reorder or change without
        // touching the caller's list.
        const ArrayXd x = from_numpy(xa, "x");
        return to_numpy(ExperimentalEngine::compute_manual_baseline(x, std::move(points)));
      },
      py::arg("x"), py::arg("points"), "Linha de base pelos pontos (x, y) marcados.");
  m.def(
      "integral",
      [](const InArray& xa, const InArray& ya) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        return ExperimentalEngine::calculate_integral(x, y);
      },
      py::arg("x"), py::arg("y"), "Integral de y em x (regra de Simpson para passos desiguais).");
  m.def(
      "derivative",
      [](const InArray& xa, const InArray& ya) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        auto [dx, dy] = ExperimentalEngine::calculate_derivative(x, y);
        // Moved rather than copied, so each Python array takes over the buffer the engine
        // returned.
        return py::make_tuple(to_numpy(std::move(dx)), to_numpy(std::move(dy)));
      },
      py::arg("x"), py::arg("y"), "(x, dy/dx) da série.");

  // ---- Averaging.
  py::class_<FileAverage>(m, "FileAverage")
      .def_property_readonly("x", [](const FileAverage& a) { return to_numpy(a.x_ref); })
      .def_property_readonly("y_mean", [](const FileAverage& a) { return to_numpy(a.y_mean); })
      .def_property_readonly("y_std", [](const FileAverage& a) { return to_numpy(a.y_std); })
      .def_readonly("n", &FileAverage::n);
  // The names on the Python side are the public ones and differ from the fields: t is t_cycle here
  // and t_decay in DecayAverage. A field can be renamed without breaking scripts as long as these
  // strings stay.
  py::class_<CycleAverage>(m, "CycleAverage")
      .def_property_readonly("t", [](const CycleAverage& a) { return to_numpy(a.t_cycle); })
      .def_property_readonly("y_mean", [](const CycleAverage& a) { return to_numpy(a.y_mean); })
      .def_property_readonly("y_std", [](const CycleAverage& a) { return to_numpy(a.y_std); })
      .def_readonly("n_valid", &CycleAverage::n_valid)
      .def_readonly("period", &CycleAverage::period);
  py::class_<DecayAverage>(m, "DecayAverage")
      .def_property_readonly("t", [](const DecayAverage& a) { return to_numpy(a.t_decay); })
      .def_property_readonly("y", [](const DecayAverage& a) { return to_numpy(a.y_decay); })
      .def_property_readonly("y_std", [](const DecayAverage& a) { return to_numpy(a.s_decay); })
      .def_readonly("n_valid", &DecayAverage::n_valid)
      .def_readonly("period", &DecayAverage::period);
  m.def(
      "average_files",
      [](const std::vector<std::filesystem::path>& files, int col_x, int col_y) {
        ExperimentalEngine exp;
        // The list of paths was converted before this point, so the files are read with the
        // interpreter free and Ctrl+C can cancel the work.
        return interruptible([&] { return exp.average_tl_files(files, col_x, col_y); });
      },
      py::arg("files"), py::arg("col_x") = 0, py::arg("col_y") = 1,
      "Média ponto a ponto de vários arquivos sobre o x do primeiro.");
  m.def(
      "average_cycles",
      [](const InArray& xa, const InArray& ya, std::optional<int> n_cycles, bool normalize) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        ExperimentalEngine exp;
        // None arrives as an empty optional and is passed on as such: the number of cycles is then
        // left to the engine.
        return interruptible([&] { return exp.average_tl_intra(x, y, n_cycles, normalize); });
      },
      py::arg("t"), py::arg("y"), py::arg("n_cycles") = py::none(), py::arg("normalize") = true,
      "Média dos ciclos de um sinal periódico.");
  m.def(
      "average_decays",
      [](const InArray& xa, const InArray& ya, std::optional<int> n_cycles) {
        const ArrayXd x = from_numpy(xa, "x"), y = from_numpy(ya, "y");
        same_length(x, y);
        ExperimentalEngine exp;
        return interruptible([&] { return exp.average_tl_decay(x, y, n_cycles); });
      },
      py::arg("t"), py::arg("y"), py::arg("n_cycles") = py::none(),
      "Média das quedas de lente térmica de um sinal com vários ciclos.");

  // ---- The batch.
  py::class_<CalibrationRecord>(m, "Calibration")
      .def_property_readonly("x", [](const CalibrationRecord& c) { return to_numpy(c.x); })
      .def_property_readonly("y", [](const CalibrationRecord& c) { return to_numpy(c.y); })
      .def_readonly("slope", &CalibrationRecord::slope)
      .def_readonly("intercept", &CalibrationRecord::intercept)
      .def_readonly("r2", &CalibrationRecord::r2)
      .def_readonly("equation", &CalibrationRecord::equation);

  // Samples enter through add_sample, add_file, _restore or _unpack, are fitted in place by fit or
  // fit_raman, and leave as dictionaries, bytes, tables or a picture. Their order matters outside
  // too: calibration matches its values to the samples by position.
  py::class_<PyBatch>(m, "Batch",
                      "Lote de amostras ajustadas com um modelo: tabela, calibração, exportação.")
      .def(py::init<>())
      .def("__len__", [](const PyBatch& b) { return b.batch.n(); })
      .def(
          "clear", [](PyBatch& b) { b.batch.clear(); }, "Remove todas as amostras.")
      .def(
          "add_sample",
          [](PyBatch& b, std::string label, const InArray& xa, const InArray& ya,
             std::optional<std::string> color) {
            // Both arrays are copied into the batch, so the caller may reuse or change them
            // afterwards.
            b.batch.add_sample(std::move(label), from_numpy(xa, "x"), from_numpy(ya, "y"),
                               std::move(color));
          },
          py::arg("label"), py::arg("x"), py::arg("y"), py::arg("color") = py::none())
      .def(
          "add_file",
          [](PyBatch& b, const std::filesystem::path& path, std::optional<std::string> label,
             int col_x, int col_y) {
            // The arguments are C++ values by now, so other Python threads can run while the file
            // is read.
            py::gil_scoped_release free_interpreter;
            b.batch.add_from_file(path, std::move(label), col_x, col_y);
          },
          py::arg("path"), py::arg("label") = py::none(), py::arg("col_x") = 0,
          py::arg("col_y") = 1,
          "Lê o arquivo numa amostra nova (nome do arquivo sem extensão por padrão).")
      .def(
          "fit",
          [](PyBatch& b, const std::string& model, std::optional<double> beam_radius,
             bool average_cycles, std::optional<int> n_cycles,
             std::optional<std::map<std::string, std::string>> shen_geometry,
             std::optional<std::function<void(int, int)>> progress, int threads) {
            // Resolved before the batch is touched, so an unknown model raises at once instead of
            // becoming an error in every sample.
            const std::string name = fit_name(model);
            // Stays empty when no callback was given. Otherwise it refers to progress by
            // reference, which works because it is used only within this call.
            BatchProgress told;
            if (progress)
              told = [&progress](int done, int total) {
                // The fit runs with the interpreter released, possibly on other threads, so the
                // lock has to be taken again before calling into Python. It is held for this one
                // call, and the fit goes on without it.
                py::gil_scoped_acquire hold;
                (*progress)(done, total);
                // Always true: whatever the Python callback returns is not looked at.
                return true;
              };
            interruptible([&] {
              b.batch.fit_all(name, beam_radius, average_cycles, n_cycles, shen_geometry, told,
                              threads);
              // A dummy value, because interruptible stores the result in an optional and cannot
              // store void. The fits themselves are left in the batch.
              return 0;
            });
          },
          py::arg("model"), py::arg("beam_radius") = py::none(), py::arg("average_cycles") = false,
          py::arg("n_cycles") = py::none(), py::arg("shen_geometry") = py::none(),
          py::arg("progress") = py::none(), py::arg("threads") = 0,
          "Ajusta todas as amostras; a falha de uma fica nela (Sample.error). threads: 0 usa\n"
          "os núcleos livres, 1 ajusta uma após a outra; o resultado é o mesmo.")
      .def(
          "fit_raman",
          [](PyBatch& b, int n_peaks, const std::string& shape,
             std::optional<std::function<void(int, int)>> progress, int threads) {
            check_raman_shape(shape);
            // A plain callback without an answer, as fit_raman_all expects, where fit above needs
            // a BatchProgress that returns a bool.
            std::function<void(int, int)> told;
            if (progress)
              told = [&progress](int done, int total) {
                // Needed for the same reason as in fit: the work around this callback runs without
                // the interpreter lock.
                py::gil_scoped_acquire hold;
                (*progress)(done, total);
              };
            interruptible([&] {
              fit_raman_all(b.batch, n_peaks, shape, told, threads);
              return 0;
            });
          },
          py::arg("n_peaks") = 2, py::arg("shape") = "Lorentziano",
          py::arg("progress") = py::none(), py::arg("threads") = 0,
          "Deconvolução de cada amostra em n_peaks picos; parâmetros A₁, x₀₁, γ₁, A₂, …")
      .def_property_readonly(
          "samples",
          [](const PyBatch& b) {
            // Builds all dictionaries and copies all arrays at each access, so keep the list
            // instead of asking for it inside a loop. Changing a dictionary does not change the
            // batch; _restore turns one into a new sample.
            py::list out;
            for (const SampleResult& s : b.batch.samples()) out.append(sample_state(s));
            return out;
          },
          "Cada amostra como dicionário (label, x, y, model, popt, plabels,\n"
          "r2, std_errors, derived, error, …).")
      .def("_restore", &restore_sample, py::arg("state"),
           "Acrescenta uma amostra já ajustada (de samples ou de um trabalhador).")
      .def(
          "_pack",
          [](const PyBatch& b, bool keep_data) {
            std::string block;
            {
              // Packing reads only C++ data. The inner scope ends before the bytes object is made,
              // since creating a Python object needs the lock again.
              py::gil_scoped_release free_interpreter;
              block = pack_samples(b.batch.samples(), keep_data);
            }
            // Wrapped explicitly: pybind11 would decode a returned std::string as UTF-8 into a
            // str, and the block is not promised to be text.
            return py::bytes(block);
          },
          py::arg("keep_data") = true,
          "As amostras como bytes para _unpack (os números exatos; sem os pontos com\n"
          "keep_data=False).")
      .def(
          "_unpack",
          [](PyBatch& b, const py::bytes& block) {
            const std::string_view view(block);  // block stays referenced: view stays valid
            // Released only after the view has been taken from the bytes object, as that step
            // still uses Python. The view avoids copying the block.
            py::gil_scoped_release free_interpreter;
            unpack_samples(b.batch, view);
          },
          py::arg("block"), "Acrescenta as amostras de um bloco de _pack, na ordem.")
      .def(
          "param_table",
          [](const PyBatch& b, std::optional<std::vector<std::string>> keys, bool include_r2,
             std::optional<std::vector<std::string>> derived_keys,
             std::map<std::string, double> scale, int decimals) {
            // keys, derived_keys and scale are already private copies made by the conversion from
            // Python, so they can be moved into the engine.
            ParamTable t = b.batch.build_param_table(
                std::move(keys), include_r2, std::move(derived_keys), std::move(scale), decimals);
            return py::make_tuple(t.headers, t.rows);
          },
          py::arg("keys") = py::none(), py::arg("include_r2") = true,
          py::arg("derived_keys") = py::none(), py::arg("scale") = std::map<std::string, double>{},
          py::arg("decimals") = 4, "(cabeçalhos, linhas) da tabela de parâmetros, como na janela.")
      .def(
          "to_csv",
          [](const PyBatch& b, std::optional<std::filesystem::path> path,
             std::optional<std::vector<std::string>> keys, std::map<std::string, double> scale,
             bool brazilian) {
            // The whole text is built before anything is written, so an error in the table leaves
            // the file at path untouched. R² is always included here, while param_table lets the
            // caller choose.
            const std::string text =
                table_to_csv(table_of(b, std::move(keys), scale, true),
                             brazilian ? CsvFormat::Brazilian : CsvFormat::International);
            // The text is returned with or without a path; if writing fails, the VeltranoError
            // takes its place.
            if (path) write_text(*path, text);
            return text;
          },
          py::arg("path") = py::none(), py::arg("keys") = py::none(),
          py::arg("scale") = std::map<std::string, double>{}, py::arg("brazilian") = false,
          "CSV em UTF-8 (com BOM) com erros padrão; escrito em path quando dado.")
      .def(
          "to_latex",
          [](const PyBatch& b, std::optional<std::filesystem::path> path, const std::string& caption,
             std::optional<std::vector<std::string>> keys, std::map<std::string, double> scale) {
            const std::string text =
                table_to_latex(table_of(b, std::move(keys), scale, true), caption);
            // Works as in to_csv: path adds a file and does not replace the returned text.
            if (path) write_text(*path, text);
            return text;
          },
          py::arg("path") = py::none(), py::arg("caption") = "Parâmetros de Ajuste por Amostra",
          py::arg("keys") = py::none(), py::arg("scale") = std::map<std::string, double>{},
          "Documento LaTeX (booktabs) com valor ± erro.")
      .def(
          "calibration",
          [](const PyBatch& b, const std::vector<double>& values,
             std::optional<std::vector<std::string>> categories,
             std::optional<std::vector<double>> errors) {
            // values is not sorted or matched by label here; it goes to the engine in the caller's
            // order, which has to be that of the samples.
            return b.batch.calibration(values, std::move(categories), std::move(errors));
          },
          py::arg("values"), py::arg("categories") = py::none(), py::arg("errors") = py::none(),
          "Reta de calibração: o valor de cada amostra (na ordem) contra values.")
      .def(
          "parameter_series",
          [](const PyBatch& b, const std::string& key, double scale) {
            auto [v, labels] = b.batch.parameter_series(key, scale);
            // Values and labels run in parallel, one for each sample, so a position in the array
            // can be traced back to its sample.
            return py::make_tuple(to_numpy(v), labels);
          },
          py::arg("key"), py::arg("scale") = 1.0,
          "(valores, rótulos) de um parâmetro ou valor derivado em todas as amostras (NaN onde\n"
          "falta).")
      .def(
          "save_overlay_png",
          [](PyBatch& b, const std::filesystem::path& path, double dpi,
             std::optional<std::string> title) {
            // Has to come before the figure, as fonts and painting need the application object.
            ensure_gui();
            plot::Figure fig(10, 7, 100);
            plot::Axes& ax = *fig.add_subplot();
            b.plot.plot_batch_overlay(ax, b.batch.samples());
            // The window's title when none is given.
            bool averaged = false;
            // One averaged sample is enough for the title to speak of averages, even if the others
            // are not.
            for (const SampleResult& s : b.batch.samples()) averaged = averaged || s.averaged;
            ax.set_title(title      ? *title
                         : averaged ? "Lente Térmica — Média das quedas + Ajuste Shen"
                                    : "Ajuste em lote por amostra",
                         12, 8);
            plot::ExportOptions opts;
            // The caller's dpi goes to the export alone; the figure keeps the value it was made
            // with.
            opts.dpi = dpi;
            plot::save_png(fig, qt_path(path), opts);
          },
          py::arg("path"), py::arg("dpi") = 100, py::arg("title") = py::none(),
          "PNG da sobreposição das amostras e seus ajustes, no traço da janela.");

  m.def("usable_cores", &numeric::usable_cores, "Núcleos que este processo pode usar.");
}
