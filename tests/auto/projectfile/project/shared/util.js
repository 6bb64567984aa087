function tag() {
    return "u0";
}
