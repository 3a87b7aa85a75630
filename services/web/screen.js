// The PC's text screen as DOM text: 25 rows of 80 cells, each cell a span
// whose classes give its attribute's colours (f0-f15 the foreground, b0-b7
// the background, k the blink bit), and the cursor, an underline drawn over
// the cell it stands on. Each byte written shows as the code page 437
// character the PC's font draws for it, in the VGA's own font (index.html).
// Writing wraps and scrolls as the BIOS's teletype output does.
import {CP437} from './cp437.js';

export const COLUMNS = 80;
export const ROWS = 25;
// Light grey on black: the screen as the PC leaves it before the program.
export const GREY_ON_BLACK = 0x07;

// The PC's blink: the cursor shown, then hidden, each about 0.13 s (8 frames
// of 60 Hz), and the blinking characters at half that pace. One timer turns
// both at their transitions, the only instants the screen changes: an
// animation would have the browser draw every frame in between.
const CURSOR_PHASE_MS = 1000 * 8 / 60;

export class Screen {
    constructor(element) {
        this.element = element;
        this.rows = [];
        for (let row = 0; row < ROWS; ++row) {
            this.rows.push(this.#blankRow(GREY_ON_BLACK));
        }
        element.replaceChildren(...this.rows);
        this.cursor = document.createElement('div');
        this.cursor.id = 'cursor';
        element.append(this.cursor);
        this.row = 0;
        this.column = 0;
        this.#moveCursor();
        this.#blink();
    }

    clear(attribute) {
        for (const row of this.rows) {
            for (const cell of row.children) {
                this.#setCell(cell, ' ', attribute);
            }
        }
        this.row = 0;
        this.column = 0;
        this.#moveCursor();
    }

    // text: the bytes written, one character each.
    putText(text, attribute) {
        for (let i = 0; i < text.length; ++i) {
            const character = CP437[text.charCodeAt(i)];
            this.#setCell(this.rows[this.row].children[this.column], character, attribute);
            if (++this.column === COLUMNS) {
                this.#nextLine(attribute);
            }
        }
        this.#moveCursor();
    }

    newLine(attribute) {
        this.#nextLine(attribute);
        this.#moveCursor();
    }

    // What the screen shows, one line of text a row.
    text() { return this.rows.map((row) => row.textContent).join('\n'); }

    #nextLine(attribute) {
        this.column = 0;
        if (this.row + 1 < ROWS) {
            ++this.row;
            return;
        }
        this.rows.shift().remove();
        const blank = this.#blankRow(attribute);
        this.rows.push(blank);
        this.cursor.before(blank);
    }

    #blankRow(attribute) {
        const row = document.createElement('div');
        for (let column = 0; column < COLUMNS; ++column) {
            const cell = document.createElement('span');
            this.#setCell(cell, ' ', attribute);
            row.append(cell);
        }
        return row;
    }

    #setCell(cell, character, attribute) {
        cell.textContent = character;
        cell.className =
            `f${attribute & 0x0f} b${(attribute >> 4) & 0x07}` + (attribute & 0x80 ? ' k' : '');
    }

    // The cursor takes the foreground colour of the cell it is on.
    #moveCursor() {
        const cell = this.rows[this.row].children[this.column];
        this.cursor.style.setProperty('--row', this.row);
        this.cursor.style.setProperty('--column', this.column);
        this.cursor.className = cell.className.split(' ')[0];
    }

    // The display's own timer: it keeps no time for the program. A toggle of
    // one class restyles only the blinking cells; the cursor is a layer of
    // its own, shown and hidden without drawing anything afresh.
    #blink() {
        // Four cursor phases make one of the characters' cycles: the cursor
        // shown in the even ones, the characters hidden in the last two.
        let phase = 0;
        setInterval(() => {
            phase = (phase + 1) % 4;
            this.cursor.style.opacity = phase % 2 ? '0' : '';
            this.element.classList.toggle('blink-off', phase >= 2);
        }, CURSOR_PHASE_MS);
    }
}
