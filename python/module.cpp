// _zelkorin: the library's functions on numpy arrays. The package zelkorin
// (zelkorin/__init__.py) gives them to its users under their own names.
//
// An array is taken as it is when its rows are laid out as the library's
// views can show them (uint8, H x W or H x W x 3, each pixel's bytes
// together, rows any positive distance apart), and copied once into that
// layout otherwise. A result is a new array over the pixels the library
// made, without a copy. The interpreter's lock is let go while the library
// works.
#include "zelkorin/zelkorin.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>

namespace py = pybind11;
using namespace zelkorin;

namespace {

// The exception classes, made when the module is loaded.
PyObject* errorClass = nullptr;
PyObject* invalidArgumentClass = nullptr;
PyObject* outOfMemoryClass = nullptr;
PyObject* readErrorClass = nullptr;
PyObject* writeErrorClass = nullptr;
// zelkorin.Picture, which the package hands over when it is loaded; held
// for the life of the process.
PyObject* pictureClass = nullptr;

// A code without a case of its own ends in the base class errorClass, so an ErrorCode added later
// still reaches Python as something `except zelkorin.Error` catches.
PyObject* ClassOf(ErrorCode code) {
    switch (code) {
    case ErrorCode::invalid_argument:
        return invalidArgumentClass;
    case ErrorCode::out_of_memory:
        return outOfMemoryClass;
    case ErrorCode::read_failed:
        return readErrorClass;
    case ErrorCode::write_failed:
        return writeErrorClass;
    }
    return errorClass;
}

// The Python error is set first because py::error_already_set takes over the pending error when it
// is constructed; pybind11 gives it back to Python when the exception leaves the bound function.
// Both steps touch the interpreter, so the caller must hold its lock: call this after a
// gil_scoped_release block has ended, not inside one.
[[noreturn]] void Raise(const Error& error) {
    PyErr_SetString(ClassOf(error.code), error.message.c_str());
    throw py::error_already_set();
}

// Puts the checks made in this module under the same class as the library's own invalid_argument
// failures, so a Python caller handles both alike.
[[noreturn]] void RaiseInvalid(const std::string& message) {
    Raise(Error{ErrorCode::invalid_argument, message});
}

// A picture given from Python: the view the library works on, and what
// keeps its bytes alive while it does.
struct Given {
    // Holds a reference to the caller's array, or to the copy made of it; view.data points into
    // these bytes, so the view must not outlive this member.
    py::array array;
    Palette palette{};
    ImageView view;
    bool picture = false; // given as a zelkorin.Picture
};

// Checks the element type, then the shape, then the row layout, then the size, and raises
// InvalidArgument at the first that fails. It reads Python objects throughout, so it must run
// while the interpreter's lock is held, before the library is called.
Given Take(const py::handle& image) {
    Given g;
    g.picture = pictureClass != nullptr && PyObject_IsInstance(image.ptr(), pictureClass) == 1;
    // An object that does not offer itself as an array is refused here rather than converted: a
    // nested list such as [[0, 1], [2, 3]] has neither attribute and ends in the error.
    if (!py::isinstance<py::array>(image) && !py::hasattr(image, "__array_interface__") &&
        !py::hasattr(image, "__array__"))
        RaiseInvalid("the picture must be a numpy array of uint8, H x W or H x W x 3");
    py::array a = py::reinterpret_borrow<py::object>(image);
    if (!py::isinstance<py::array>(image))
        a = py::array::ensure(image);
    // Tests for a null array before asking for its dtype. Both the kind and the size are needed:
    // bool and int8 also take one byte but have kinds 'b' and 'i', and uint16 has kind 'u' but two
    // bytes. Nothing is cast to uint8, so tones are not silently changed.
    if (!a || a.dtype().kind() != 'u' || a.itemsize() != 1)
        RaiseInvalid("the picture must be a numpy array of uint8, not of " +
                     std::string(py::str(a ? py::object(a.dtype()) : py::str("?"))));
    const bool threeD = a.ndim() == 3;
    // H x W x 1 is accepted as well and treated as one channel; its result comes back as H x W.
    // Four channels are refused.
    if (a.ndim() != 2 && !(threeD && (a.shape(2) == 3 || a.shape(2) == 1)))
        RaiseInvalid("the picture must be an array of H x W or H x W x 3 bytes");
    const int channels = threeD ? int(a.shape(2)) : 1;
    // A layout the views cannot show (pixels not packed, rows upside down)
    // is copied once into rows of its own.
    const bool packed = a.strides(1) == channels && (!threeD || a.strides(2) == 1) &&
                        a.strides(0) >= a.shape(1) * channels;
    // A crop big[10:20, 5:15] of a 100-pixel-wide color array has strides 300, 3, 1, and 300 >= 10
    // * 3, so it is used in place. big[:, ::2] has a pixel stride of 6 instead of 3, and big[::-1]
    // has a row stride of -300; both are copied. Past this point the row stride can be stored as
    // an unsigned size.
    if (!packed)
        a = py::array::ensure(a, py::array::c_style);
    // Must come before the casts to int below, which would otherwise narrow larger sizes. The
    // message gives the width first, though the shape has the height first.
    if (a.shape(0) > 32767 || a.shape(1) > 32767)
        RaiseInvalid("the picture must be 1 to 32767 pixels on each side, not " +
                     std::to_string(a.shape(1)) + " x " + std::to_string(a.shape(0)));
    g.array = a;
    g.view.data = static_cast<const uint8_t*>(a.data());
    g.view.height = int(a.shape(0));
    g.view.width = int(a.shape(1));
    g.view.channels = channels;
    g.view.stride = std::size_t(a.strides(0));
    // A Picture of three channels carries its colors in its pixels, so its palette and gray
    // attributes are not read. A plain one-channel array has no such attributes and leaves the
    // view's defaults as they are.
    if (g.picture && channels == 1) {
        py::object palette = image.attr("palette");
        g.view.gray = py::bool_(image.attr("gray"));
        if (!palette.is_none()) {
            // Converts whatever the attribute holds to uint8 in contiguous row order. With the
            // shape check that follows, this guarantees 256 * 3 = 768 adjacent bytes, which the
            // memcpy relies on.
            py::array_t<uint8_t, py::array::c_style | py::array::forcecast> p(palette);
            if (p.ndim() != 2 || p.shape(0) != 256 || p.shape(1) != 3)
                RaiseInvalid("a picture's palette must be an array of 256 x 3 bytes");
            std::memcpy(g.palette.data(), p.data(), sizeof g.palette);
            g.view.palette = &g.palette;
        }
    }
    return g;
}

// A new array over the image's pixels, which it then owns.
py::array ArrayOf(Image&& made) {
    // The image moves to the heap because the array may live long after this call. The capsule
    // becomes the array's base object and deletes the image when the last array or view that
    // refers to it is gone.
    auto owned = std::make_unique<Image>(std::move(made));
    Image* image = owned.get();
    py::capsule keep(owned.release(), [](void* p) { delete static_cast<Image*>(p); });
    std::vector<py::ssize_t> shape{image->height(), image->width()};
    // The row stride is the image's own, so rows may be further apart than width * channels. One
    // channel gives a two-dimensional array; three channels add the last axis, with a stride of 1
    // byte.
    std::vector<py::ssize_t> strides{py::ssize_t(image->stride()), image->channels()};
    if (image->channels() == 3) {
        shape.push_back(3);
        strides.push_back(1);
    }
    return py::array(py::dtype::of<uint8_t>(), shape, strides, image->data(), keep);
}

// The gray levels as a palette: index i is gray level i.
bool IsGrayRamp(const Palette& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i] != Rgb{uint8_t(i), uint8_t(i), uint8_t(i)})
            return false;
    return true;
}

// What an operation gives back: a zelkorin.Picture with its palette and
// gray flag for a Picture given, or when a plain array cannot stand for the
// picture (its bytes are indices into a palette); a plain array otherwise.
py::object Give(Image&& made, bool picture) {
    // The palette and the gray flag are read before ArrayOf moves the image away; after that, made
    // must not be asked for them.
    std::optional<Palette> palette = made.palette();
    const bool gray = made.is_gray();
    py::array array = ArrayOf(std::move(made));
    // A plain array loses nothing when there is no palette, or when the picture is gray and entry
    // 200, say, is (200, 200, 200), so that each index equals its tone. With any other palette the
    // bytes alone would show wrong tones, and the result becomes a Picture even for a plain array
    // given.
    if (!picture && (!palette || (gray && IsGrayRamp(*palette))))
        return array;
    // numpy's view shares the pixels with the array and changes just the Python class, so this is
    // not a copy either. It needs pictureClass to have been set.
    py::object result = array.attr("view")(py::handle(pictureClass));
    if (palette) {
        // Each result gets a palette array of its own, so changing it in Python leaves the
        // palettes of other pictures alone.
        py::array_t<uint8_t> p({256, 3});
        std::memcpy(p.mutable_data(), palette->data(), sizeof *palette);
        result.attr("palette") = p;
    } else {
        // Set explicitly, since Take reads both palette and gray from a one-channel Picture that
        // is passed in again.
        result.attr("palette") = py::none();
    }
    result.attr("gray") = py::bool_(gray);
    return result;
}

// The common path of the picture operations: Take with the lock held, run without it, then raise
// or Give with it held again. run is called once, before this returns, so it may capture by
// reference, but it must not touch Python objects or call Raise. Arguments that need checking in
// this module are therefore checked before Operate is called.
template <class Run> py::object Operate(const py::handle& image, const Run& run) {
    Given given = Take(image);
    // Result<Image> is built inside the unlocked block but needed after it; the optional gives it
    // a place that outlives the block.
    std::optional<Result<Image>> made;
    {
        py::gil_scoped_release unlocked;
        made.emplace(run(given.view));
    }
    if (!*made)
        Raise(made->error());
    return Give(std::move(made->value()), given.picture);
}

Sampling SamplingOf(bool bilinear) {
    return bilinear ? Sampling::bilinear : Sampling::nearest;
}

// Matches the name exactly, case included, and raises InvalidArgument for an unknown one, so it
// needs the interpreter's lock.
Kernel KernelOf(const std::string& name) {
    static const std::pair<const char*, Kernel> kernels[] = {
        {"gauss", Kernel::gauss},   {"sharpen", Kernel::sharpen}, {"laplace", Kernel::laplace},
        {"emboss", Kernel::emboss}, {"ring", Kernel::ring},
    };
    for (const auto& [n, k] : kernels)
        if (name == n)
            return k;
    RaiseInvalid("convolve needs a kernel (gauss, sharpen, laplace, emboss, ring), not '" + name +
                 "'");
}

// bases is one class or a tuple of classes. The new reference goes to the caller, which keeps it
// in a global, so the class stays valid for Raise whatever Python does with the module's
// attributes.
PyObject* NewError(const char* name, py::handle bases, const char* doc) {
    PyObject* made = PyErr_NewExceptionWithDoc(name, doc, bases.ptr(), nullptr);
    if (made == nullptr)
        throw py::error_already_set();
    return made;
}

} // namespace

PYBIND11_MODULE(_zelkorin, m) {
    m.doc() = "The Zelkorin image operations on numpy arrays (see the package zelkorin).";

    py::object exception = py::module_::import("builtins").attr("Exception");
    py::object valueError = py::module_::import("builtins").attr("ValueError");
    py::object memoryError = py::module_::import("builtins").attr("MemoryError");
    py::object osError = py::module_::import("builtins").attr("OSError");
    // Must be made before the others, which take it as their first base. Their second base is the
    // matching builtin, so `except ValueError` catches InvalidArgument and `except OSError`
    // catches ReadError and WriteError. Raise passes a single string, so the errno of those two is
    // None.
    errorClass = NewError("zelkorin.Error", exception, "A failure of zelkorin, with its cause.");
    py::handle error(errorClass);
    invalidArgumentClass = NewError("zelkorin.InvalidArgument", py::make_tuple(error, valueError),
                                    "A parameter or a picture that the operation cannot take.");
    outOfMemoryClass =
        NewError("zelkorin.OutOfMemory", py::make_tuple(error, memoryError),
                 "The picture does not fit in the library's picture memory (W16_MEMORY).");
    readErrorClass = NewError("zelkorin.ReadError", py::make_tuple(error, osError),
                              "A file that could not be read as a picture.");
    writeErrorClass = NewError("zelkorin.WriteError", py::make_tuple(error, osError),
                               "A file that could not be written.");
    m.attr("Error") = error;
    m.attr("InvalidArgument") = py::handle(invalidArgumentClass);
    m.attr("OutOfMemory") = py::handle(outOfMemoryClass);
    m.attr("ReadError") = py::handle(readErrorClass);
    m.attr("WriteError") = py::handle(writeErrorClass);

    // The package must call this before anything has to give back a Picture, as read does; until
    // then Take regards no object as one. The module holds its own reference to the class, and a
    // later call releases the former one; Py_XDECREF accepts the null of the first call.
    m.def("_set_picture_type", [](py::handle type) {
        Py_XDECREF(pictureClass);
        pictureClass = type.inc_ref().ptr();
    });

    // Operations without parameters are passed to Operate as the library's functions themselves;
    // those with parameters are wrapped in a lambda that binds them and leaves the view open.
    m.def(
        "negative", [](py::handle image) { return Operate(image, negative); }, py::arg("image"),
        "Photographic negative: every tone t becomes 255 - t.\n\n"
        "A palette picture's palette changes; its indices stay.");
    m.def(
        "grayscale", [](py::handle image) { return Operate(image, grayscale); }, py::arg("image"),
        "Gray levels: every pixel becomes the plain average of its red, green and\n"
        "blue. The result has one channel (H x W).");
    m.def(
        "brightness",
        [](py::handle image, int amount) {
            return Operate(image, [=](const ImageView& v) { return brightness(v, amount); });
        },
        py::arg("image"), py::arg("amount"),
        "Adds amount (-32768 to 32767) to every tone, clamped to 0..255.");
    m.def(
        "contrast",
        [](py::handle image, int amount) {
            return Operate(image, [=](const ImageView& v) { return contrast(v, amount); });
        },
        py::arg("image"), py::arg("amount"),
        "amount from -32768 to 128: steepens the tones around 128 (1 to 127;\n"
        "128 leaves only black and white) or flattens them (below 0).");
    m.def(
        "mirror",
        [](py::handle image, py::object axis) {
            // The command line's words for the axes, beside their numbers.
            int value = -1;
            // Words are compared exactly, and 'UD' is refused. A value that is neither a str nor
            // an int, such as None or 1.0, keeps the -1 and is refused too. True and False pass as
            // 1 and 0, because Python's bool is an int.
            if (py::isinstance<py::str>(axis)) {
                const std::string word = py::str(axis);
                value = word == "ud" ? 0 : word == "lr" ? 1 : -1;
            } else if (py::isinstance<py::int_>(axis)) {
                value = py::int_(axis);
            }
            if (value != 0 && value != 1)
                RaiseInvalid("mirror=AXIS needs ud or 0 (upside down), or lr or 1 (left and right "
                             "exchanged)");
            return Operate(image, [=](const ImageView& v) { return mirror(v, Axis(value)); });
        },
        py::arg("image"), py::arg("axis"),
        "axis 'ud' or 0: upside down; 'lr' or 1: left and right exchanged.");
    m.def(
        "turn",
        [](py::handle image, int degrees) {
            // Turn(0) stands for "no such turn" here. Degrees are not reduced modulo 360: 450 and
            // -90 are refused, although 90 and 270 would turn the picture the same way.
            const Turn type = degrees == 90    ? Turn::clockwise
                              : degrees == 180 ? Turn::half
                              : degrees == 270 ? Turn::counterclockwise
                                               : Turn(0);
            if (type == Turn(0))
                RaiseInvalid("turn=DEGREES needs 90, 180 or 270 (degrees clockwise)");
            return Operate(image, [=](const ImageView& v) { return quarter_turn(v, type); });
        },
        py::arg("image"), py::arg("degrees"),
        "Turns the picture clockwise by 90, 180 or 270 degrees (quarter_turn by\n"
        "the program's types).");
    // Ends in the same library call as turn, but takes the number of the Turn value directly
    // instead of degrees.
    m.def(
        "quarter_turn",
        [](py::handle image, int type) {
            return Operate(image, [=](const ImageView& v) { return quarter_turn(v, Turn(type)); });
        },
        py::arg("image"), py::arg("type"),
        "type 2 or 4: half turn; 3: 90 degrees clockwise; 5: 90 degrees\n"
        "counter-clockwise.");
    m.def(
        "rotate",
        [](py::handle image, int angle, bool bilinear) {
            return Operate(
                image, [=](const ImageView& v) { return rotate(v, angle, SamplingOf(bilinear)); });
        },
        py::arg("image"), py::arg("angle"), py::arg("bilinear") = false,
        "Turns the picture clockwise by whole degrees (-32768 to 32767) into its\n"
        "bounding box, taking each pixel from the nearest source pixel or, with\n"
        "bilinear, from four. Pixels from outside the picture are 0.");
    m.def(
        "resize",
        [](py::handle image, int width, int height, bool keep, bool bilinear) {
            return Operate(image, [=](const ImageView& v) {
                return resize(v, width, height, keep, SamplingOf(bilinear));
            });
        },
        py::arg("image"), py::arg("width"), py::arg("height"), py::arg("keep") = false,
        py::arg("bilinear") = false,
        "New size, each side 0 to 32767; with keep, a side of 0 follows the other\n"
        "(the width wins when both are given). bilinear weighs four source pixels\n"
        "(palette pictures are always resized by the nearest).");
    m.def(
        "convolve",
        [](py::handle image, const std::string& kernel, int divisor, int offset) {
            // Looked up before Operate, because an unknown name raises a Python error and that
            // needs the lock Operate lets go.
            const Kernel k = KernelOf(kernel);
            return Operate(image,
                           [=](const ImageView& v) { return convolve(v, k, divisor, offset); });
        },
        py::arg("image"), py::arg("kernel"), py::arg("divisor"), py::arg("offset"),
        "5 x 5 filter: kernel gauss, sharpen, laplace, emboss or ring; every pixel\n"
        "becomes its window's weighted sum divided by divisor (not 0), plus\n"
        "offset, clamped to 0..255. The two outermost rows and columns become 0.\n"
        "Palette pictures are given back as they are.");
    m.def(
        "median", [](py::handle image) { return Operate(image, median); }, py::arg("image"),
        "Every pixel becomes the median of itself and its four neighbours; the\n"
        "one-pixel border becomes 0. Palette pictures are given back as they are.");
    m.def(
        "apply",
        [](py::handle image, const std::vector<std::string>& operations) {
            // The strings were already converted to C++ by pybind11, so the library can read them
            // without the interpreter's lock. Capturing by reference avoids copying the list.
            return Operate(image, [&](const ImageView& v) {
                return zelkorin::apply_operations(v, operations);
            });
        },
        py::arg("image"), py::arg("operations"),
        "Applies OPERATION arguments as the zelkorin command spells them, in\n"
        "order: apply(image, ['rotate=10,bilinear', 'median']).");
    m.def(
        "read",
        [](const std::string& path) {
            // Warnings are gathered in a C++ vector while the lock is let go and issued
            // afterwards. When the read fails, the error is raised first and the gathered warnings
            // are dropped.
            std::optional<Result<Image>> made;
            std::vector<std::string> warnings;
            {
                py::gil_scoped_release unlocked;
                made.emplace(zelkorin::read(path, &warnings));
            }
            if (!*made)
                Raise(made->error());
            // PyErr_WarnEx returns nonzero when the user's warning filter turns the warning into
            // an exception; the error is then already set, and the picture just read is discarded.
            for (const std::string& warning : warnings)
                if (PyErr_WarnEx(PyExc_UserWarning, (path + ": " + warning).c_str(), 1) != 0)
                    throw py::error_already_set();
            // Passing true makes this a Picture whatever the file held, so gray and color files
            // give the same type.
            return Give(std::move(made->value()), true);
        },
        py::arg("path"), "Reads a picture file as the zelkorin command does; gives a Picture.");
    m.def(
        "write",
        [](const std::string& path, py::handle image) {
            // A Picture's palette and gray flag reach the writer through the view; a plain
            // one-channel array is written without either.
            Given given = Take(image);
            Result<void> done;
            {
                py::gil_scoped_release unlocked;
                done = zelkorin::write(path, given.view);
            }
            if (!done)
                Raise(done.error());
        },
        py::arg("path"), py::arg("image"),
        "Writes a picture file, its kind from the name's extension, whole or not\n"
        "at all.");
    m.def(
        "process_file",
        [](const std::string& input, const std::string& output,
           const std::vector<std::string>& operations) {
            // Works from file to file inside the library, so no numpy array is made and the lock
            // is let go for the whole run.
            Result<void> done;
            {
                py::gil_scoped_release unlocked;
                done = zelkorin::process_file(input, output, operations);
            }
            if (!done)
                Raise(done.error());
        },
        py::arg("input"), py::arg("output"), py::arg("operations") = std::vector<std::string>{},
        "Reads input, applies the OPERATION arguments and writes output, as\n"
        "`zelkorin INPUT OUTPUT OPERATION...` does.");
    m.def(
        "set_threads",
        [](int threads) {
            // The range is left to the library to check; its failure becomes a Python exception
            // here. The interpreter's lock is kept, as no picture is worked on.
            if (Result<void> done = set_threads(threads); !done)
                Raise(done.error());
        },
        py::arg("threads"), "The threads one operation may use: 1 to 1024, or 0 for every core.");
    m.def("threads", &threads, "The threads that operations use now.");
    m.def(
        "set_memory",
        [](int megabytes) {
            if (Result<void> done = set_memory_megabytes(megabytes); !done)
                Raise(done.error());
        },
        py::arg("megabytes"),
        "The library's picture memory in megabytes, from 1 to all it can address\n"
        "(the first size, unless W16_MEMORY gives less): a picture that does not\n"
        "fit in it, with what the operation makes of it, raises OutOfMemory.");
    m.def("memory", &memory_megabytes, "The library's picture memory in megabytes.");
    // Read once, when the module is loaded.
    m.attr("__version__") = version();
}
