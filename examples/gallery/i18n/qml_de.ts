<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>main</name>
    <message>
        <source>Hello from Lumarin</source>
        <translation>Hallo von Lumarin</translation>
    </message>
    <message>
        <source>Edit examples/gallery/main.qml and save: this scene reloads.</source>
        <translation>examples/gallery/main.qml bearbeiten und speichern: die Szene lädt neu.</translation>
    </message>
</context>
</TS>
