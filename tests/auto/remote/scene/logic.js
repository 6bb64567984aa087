.pragma library

function greeting() {
    return "hello from logic.js";
}
