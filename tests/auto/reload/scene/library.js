.pragma library

// Counts the scenes that used this instance: a fresh one has seen one.
var count = 0;

function next() {
    count += 1;
    return "library 1, scene " + count;
}
