// The deck page's own words, in each language the deck can be started with
// (--language). A language that is missing here, or a word missing from it,
// falls back to English. {name} stands for a value filled in by deck.js;
// {action_lower} is the action's name in lower case, as English writes it in a sentence.
'use strict';

const DECK_TEXTS = {
  en: {
    waiting: 'waiting for the plugin…',
    connected: '{plugin} plugin connected',
    exited: '{plugin} plugin exited with status {status}',
    stopped: 'the deck program has stopped; reconnecting…',
    place: 'Place {action_lower} on key',
    remove: 'Remove from key',
    press: 'Press key',
    copy: 'Copy key',
    paste: 'Paste on key',
    help_select: 'Click a key to select it and see its settings; drag an action onto a key or dial, or place it with ' +
      'the button; drag a key onto another key or a dial to copy it there.',
    help_press: 'Press key holds the selected key down while it is held, as does Space on a focused key; Enter on a ' +
      'focused key only selects it. The keys are one Tab stop, and the arrow keys move between them; only a key ' +
      'with an action can be pressed.',
    help_copy: 'Copy a key with its settings and paste it onto other keys with the buttons, or Ctrl+C and Ctrl+V ' +
      '(onto the focused key); Shift and a click, or Shift and the arrow keys, mark a block of keys to paste onto ' +
      'at once. Pasting over a key with a camera of its own asks first.',
    help_dials: 'A dial turns with the mouse wheel over it, or the arrow keys when it has the focus; with Shift it ' +
      'turns pressed. A click on a dial, or Enter, pushes it; a click on its part of the strip, or T, taps it.',
    actions: 'Actions',
    settings: 'Settings',
    settings_of: '{action} settings, key {key}',
    settings_of_dial: '{action} settings, dial {dial}',
    settings_empty: 'Select a key with an action to see its settings.',
    settings_frame: 'Settings of the selected key',
    key: 'Key {key}',
    empty_key: 'Empty key',
    dial: 'Dial {dial}',
    empty_dial: 'Empty dial',
    paste_over: 'These have a camera of their own: {places}. Paste over them?',
  },
  de: {
    waiting: 'warte auf das Plugin…',
    connected: 'Plugin {plugin} verbunden',
    exited: 'Plugin {plugin} mit Status {status} beendet',
    stopped: 'Das Deck-Programm ist beendet; neue Verbindung…',
    place: '{action} auf die Taste legen',
    remove: 'Von der Taste entfernen',
    press: 'Taste drücken',
    copy: 'Taste kopieren',
    paste: 'Auf Taste einfügen',
    help_select: 'Klicken Sie auf eine Taste, um sie zu wählen und ihre Einstellungen zu sehen; ziehen Sie eine ' +
      'Aktion auf eine Taste oder einen Drehregler oder legen Sie sie mit der Schaltfläche darauf; ziehen Sie eine ' +
      'Taste auf eine andere Taste oder einen Drehregler, um sie dorthin zu kopieren.',
    help_press: '„Taste drücken“ hält die gewählte Taste unten, solange es gehalten wird, ebenso die Leertaste auf ' +
      'einer Taste mit dem Fokus; die Eingabetaste wählt sie nur. Die Tasten sind ein Tabstopp, und die ' +
      'Pfeiltasten wechseln zwischen ihnen; nur eine Taste mit einer Aktion lässt sich drücken.',
    help_copy: 'Kopieren Sie eine Taste mit ihren Einstellungen und fügen Sie sie mit den Schaltflächen oder mit ' +
      'Strg+C und Strg+V (auf die Taste mit dem Fokus) auf anderen Tasten ein; Umschalt und ein Klick oder Umschalt ' +
      'und die Pfeiltasten markieren einen Block von Tasten, auf den auf einmal eingefügt wird. Vor dem Einfügen ' +
      'über eine Taste mit eigener Kamera wird gefragt.',
    help_dials: 'Ein Drehregler dreht sich mit dem Mausrad darüber oder mit den Pfeiltasten, wenn er den Fokus hat; ' +
      'mit Umschalt gedrückt. Ein Klick auf den Regler oder die Eingabetaste drückt ihn; ein Klick auf seinen Teil ' +
      'des Streifens oder T tippt ihn an.',
    actions: 'Aktionen',
    settings: 'Einstellungen',
    settings_of: 'Einstellungen: {action}, Taste {key}',
    settings_of_dial: 'Einstellungen: {action}, Drehregler {dial}',
    settings_empty: 'Wählen Sie eine Taste mit einer Aktion, um ihre Einstellungen zu sehen.',
    settings_frame: 'Einstellungen der gewählten Taste',
    key: 'Taste {key}',
    empty_key: 'Leere Taste',
    dial: 'Drehregler {dial}',
    empty_dial: 'Leerer Drehregler',
    paste_over: 'Diese haben eine eigene Kamera: {places}. Darüber einfügen?',
  },
};
