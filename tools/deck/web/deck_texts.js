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
    help_select: 'Click a key to select it and see its settings; drag an action onto a key, or place it with the button.',
    help_press: 'Press key holds the selected key down while it is held, as does Space on a focused key; Enter on a ' +
      'focused key only selects it, and the arrow keys move between keys; only a key with an action can be pressed.',
    help_copy: 'Copy a key with its settings and paste it onto other keys with the buttons, or Ctrl+C and Ctrl+V; ' +
      'Shift and a click mark a block of keys to paste onto at once.',
    actions: 'Actions',
    settings: 'Settings',
    settings_of: '{action} settings, key {key}',
    settings_empty: 'Select a key with an action to see its settings.',
    settings_frame: 'Settings of the selected key',
    key: 'Key {key}',
    empty_key: 'Empty key',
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
      'Aktion auf eine Taste oder legen Sie sie mit der Schaltfläche darauf.',
    help_press: '„Taste drücken“ hält die gewählte Taste unten, solange es gehalten wird, ebenso die Leertaste auf ' +
      'einer Taste mit dem Fokus; die Eingabetaste wählt sie nur, und die Pfeiltasten wechseln zwischen den Tasten; ' +
      'nur eine Taste mit einer Aktion lässt sich drücken.',
    help_copy: 'Kopieren Sie eine Taste mit ihren Einstellungen und fügen Sie sie mit den Schaltflächen oder mit ' +
      'Strg+C und Strg+V auf anderen Tasten ein; Umschalt und ein Klick markieren einen Block von Tasten, auf den ' +
      'auf einmal eingefügt wird.',
    actions: 'Aktionen',
    settings: 'Einstellungen',
    settings_of: 'Einstellungen: {action}, Taste {key}',
    settings_empty: 'Wählen Sie eine Taste mit einer Aktion, um ihre Einstellungen zu sehen.',
    settings_frame: 'Einstellungen der gewählten Taste',
    key: 'Taste {key}',
    empty_key: 'Leere Taste',
  },
};
