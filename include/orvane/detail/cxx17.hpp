// orvane-resource for C++: the language level the binding needs. Below C++17
// this stops with one #error and every binding header leaves its body out,
// so nothing else of the binding is compiled.
#ifndef ORVANE_DETAIL_CXX17_HPP
#define ORVANE_DETAIL_CXX17_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "orvane-resource's C++ binding needs C++17 or later: compile with -std=c++17 (or use orvane_resource.h from C)"
#define ORVANE_CXX17 0
#else
#define ORVANE_CXX17 1
#endif

#endif  // ORVANE_DETAIL_CXX17_HPP
