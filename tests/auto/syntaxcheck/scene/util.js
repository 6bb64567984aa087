.pragma library

function version() {
    return "j0";
}
