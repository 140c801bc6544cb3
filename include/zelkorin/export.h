/// @file
/// The mark of the library's exported functions.
#pragma once

/// Marks a function or class that the shared library exports; everything
/// else inside it stays hidden.
#define ZELKORIN_API __attribute__((visibility("default")))
