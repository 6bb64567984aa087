WorkerScript.onMessage = function() {
    console.warn("from a worker thread");
}
