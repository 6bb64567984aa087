.pragma library

var token = "js-7f3a"
