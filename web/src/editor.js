// SPDX-License-Identifier: GPL-3.0-or-later
// The Python editor: CodeMirror with Python's highlighting and indentation.
import { basicSetup, EditorView } from "codemirror";
import { indentWithTab } from "@codemirror/commands";
import { indentUnit } from "@codemirror/language";
import { keymap } from "@codemirror/view";
import { python } from "@codemirror/lang-python";

export const exampleProgram = `# Python runs here, in your browser.
def square(n):
    return n * n

for n in range(1, 4):
    print(n, "squared is", square(n))
`;

// onChange(text), if given, is called after each change of the text.
export function createEditor(parent, text = exampleProgram, onChange = null) {
    return new EditorView({
        doc: text,
        parent,
        extensions: [
            basicSetup,
            python(),
            indentUnit.of("    "),
            keymap.of([indentWithTab]),
            EditorView.contentAttributes.of({ "aria-label": "Python program" }),
            EditorView.updateListener.of((update) => {
                if (onChange && update.docChanged)
                    onChange(update.state.doc.toString());
            }),
        ],
    });
}

export function editorText(view) {
    return view.state.doc.toString();
}

export function setEditorText(view, text) {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}
