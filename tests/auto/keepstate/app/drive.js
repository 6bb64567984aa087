// Whether a load drives the scene into the user's state (the tests switch it off).
var drive = true;
