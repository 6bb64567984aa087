function value() {
    return "logic 1";
}
