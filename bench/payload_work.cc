// Build, read, print and parse, library against cJSON. Setting replaces in
// both: a member of that name (any letter case) goes and the new one is
// appended, so cJSON's side removes before it adds, as the library does.
#include "payload_work.hh"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/internal.h"

namespace bench {

namespace {

const char* kText = "a short text value";

// A sink the optimiser cannot see through.
volatile long g_sink;

}  // namespace

// These words go into the "payload" output lines, which the report reads back with %31s, so a name
// must stay one word of at most 31 characters.
const char* op_name(Op op) {
  switch (op) {
    case Op::kBuild: return "build";
    case Op::kReplace: return "replace";
    case Op::kRead: return "read";
    case Op::kPrint: return "print";
    case Op::kParse: return "parse";
  }
  return "?";
}

// The names, the library payload, the cJSON tree and the text hold the same members in the same
// order. The text is printed from the cJSON tree, and both sides parse that one string.
PayloadCase::PayloadCase(int members) {
  for (int i = 0; i < members; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "attribute_%04d", i);
    names_.push_back(name);
  }
  orvane_payload_create(&payload_);
  library_set_all(payload_);
  tree_ = cJSON_CreateObject();
  cjson_set_all(tree_);
  char* text = cJSON_Print(tree_);
  text_ = text;
  std::free(text);
}

PayloadCase::~PayloadCase() {
  orvane_payload_destroy(payload_);
  cJSON_Delete(tree_);
}

// The index modulo 4 picks the value's type. cjson_set_all and both read loops repeat that rule,
// so the four switches must change together. Member 6, for example, is a double of 3.0.
void PayloadCase::library_set_all(orvane_payload_h p) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const char* n = names_[i].c_str();
    switch (i % 4) {
      case 0: orvane_payload_set_int(p, n, static_cast<int>(i)); break;
      case 1: orvane_payload_set_string(p, n, kText); break;
      case 2: orvane_payload_set_double(p, n, static_cast<double>(i) * 0.5); break;
      // Bit 2 makes the booleans alternate: member 3 gives false, 7 gives true, 11 false again.
      default: orvane_payload_set_bool(p, n, i & 4); break;
    }
  }
}

void PayloadCase::cjson_set_all(cJSON* o) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const char* n = names_[i].c_str();
    // The cJSON_Add calls append without looking for the name, so without this step each kReplace
    // would grow the kept tree by a full set of duplicates. In a fresh object it finds nothing,
    // but its search is still part of the build time.
    cJSON_DeleteItemFromObject(o, n);
    switch (i % 4) {
      case 0: cJSON_AddNumberToObject(o, n, static_cast<double>(i)); break;
      case 1: cJSON_AddStringToObject(o, n, kText); break;
      case 2: cJSON_AddNumberToObject(o, n, static_cast<double>(i) * 0.5); break;
      default: cJSON_AddBoolToObject(o, n, i & 4); break;
    }
  }
}

// kBuild and kParse make and destroy a payload of their own, so the release is timed too. The
// other operations work on the kept payload_, which a replace leaves with the same names.
void PayloadCase::library(Op op) {
  switch (op) {
    case Op::kBuild: {
      orvane_payload_h p = nullptr;
      orvane_payload_create(&p);
      library_set_all(p);
      orvane_payload_destroy(p);
      break;
    }
    case Op::kReplace:
      library_set_all(payload_);
      break;
    case Op::kRead: {
      long sum = 0;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        const char* n = names_[i].c_str();
        int iv = 0;
        double dv = 0;
        bool bv = false;
        char* sv = nullptr;
        switch (i % 4) {
          case 0: orvane_payload_get_int(payload_, n, &iv); sum += iv; break;
          case 1: orvane_payload_get_string(payload_, n, &sv); sum += sv[0]; std::free(sv); break;
          // Doubles sit at indices 2, 6, 10 and so on, with values 1.0, 3.0, 5.0, so the cast to
          // long loses nothing.
          case 2: orvane_payload_get_double(payload_, n, &dv); sum += static_cast<long>(dv); break;
          default: orvane_payload_get_bool(payload_, n, &bv); sum += bv; break;
        }
      }
      g_sink = sum;
      break;
    }
    case Op::kPrint: {
      char* text = orvane::payload_print(payload_);
      g_sink = text[0];
      std::free(text);
      break;
    }
    case Op::kParse: {
      orvane_payload_h p = orvane::payload_from_text(text_.c_str());
      g_sink = orvane::payload_root(p) != nullptr;
      orvane_payload_destroy(p);
      break;
    }
  }
}

void PayloadCase::cjson(Op op) {
  switch (op) {
    case Op::kBuild: {
      cJSON* o = cJSON_CreateObject();
      cjson_set_all(o);
      cJSON_Delete(o);
      break;
    }
    case Op::kReplace:
      cjson_set_all(tree_);
      break;
    case Op::kRead: {
      long sum = 0;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        // This is a linear search from the first member, so reading a whole object costs quadratic
        // time: 512 members take about 131,000 name comparisons.
        const cJSON* item = cJSON_GetObjectItem(tree_, names_[i].c_str());
        if (!item) continue;
        switch (i % 4) {
          case 0: sum += item->valueint; break;
          case 1: {
            char* sv = item->valuestring ? strdup(item->valuestring) : nullptr;
            sum += sv[0];
            std::free(sv);
            break;
          }
          case 2: sum += static_cast<long>(item->valuedouble); break;
          default: sum += cJSON_IsTrue(item); break;
        }
      }
      g_sink = sum;
      break;
    }
    case Op::kPrint: {
      char* text = cJSON_Print(tree_);
      g_sink = text[0];
      std::free(text);
      break;
    }
    case Op::kParse: {
      cJSON* tree = cJSON_Parse(text_.c_str());
      g_sink = tree != nullptr;
      cJSON_Delete(tree);
      break;
    }
  }
}

}  // namespace bench
