# The names of the public C interface, as the tests that hold the headers,
# the linker version script, the reference, the manual pages and the Debian
# symbols file to one another read them. Each prints one name a line, in the
# order of its source.

# declared_functions INCLUDE_DIR: the functions the public headers declare.
declared_functions() {
  grep -h -o -E '\b(orvane|rpc_port)_[a-z0-9_]+\(' "$1"/orvane_resource.h "$1"/orvane_resource_proxy.h | tr -d '('
}
# script_names MAP: the names the linker version script MAP exports.
script_names() { sed -n -E 's/^[[:space:]]+([a-z_][a-z0-9_]*);$/\1/p' "$1"; }
# script_node MAP: the version node they carry.
script_node() { sed -n -E 's/^([A-Z][A-Z0-9_]*) \{.*/\1/p' "$1" | head -n 1; }
