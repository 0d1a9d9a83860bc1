# readme_sample NAME: the code block that follows "<!-- sample: NAME -->" in
# the README, without its fences.
readme_sample() {
  awk -v marker="<!-- sample: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$(dirname "${BASH_SOURCE[0]}")/../../README.md"
}
