// Colours of the example scene, in a JavaScript file of its own.
.pragma library

var background = "#1b2230";
var text = "#f3f5f9";
var muted = "#9aa6bd";
var swatches = ["#e4572e", "#f3a712", "#29bf12", "#17bebb", "#7768ae"];

function describe(index) {
    return "#" + (index + 1);
}
