.pragma library
var value = "j0";
