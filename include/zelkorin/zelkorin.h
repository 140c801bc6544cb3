/// @file
/// The Zelkorin image operations as a library: everything in one header.
///
/// @code
/// #include <zelkorin/zelkorin.h>
///
/// auto picture = zelkorin::read("in.png");
/// if (!picture)
///     return fail(picture.error().message);
/// auto turned = zelkorin::rotate(picture.value(), 10, zelkorin::Sampling::bilinear);
/// if (turned)
///     zelkorin::write("out.png", turned.value());
/// @endcode
#pragma once

#include "zelkorin/files.h"
#include "zelkorin/image.h"
#include "zelkorin/operations.h"
#include "zelkorin/result.h"
