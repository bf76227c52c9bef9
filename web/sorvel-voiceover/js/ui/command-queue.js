// Keys and menu commands never get lost while work runs: a command that
// needs the take to itself waits in a queue and runs, in the order given,
// once the work before it has finished. Live commands (play, record, zoom,
// the shortcut list) run at once. No DOM: the studio hands in how to run a
// command and how to tell whether work is running.

// Commands that act at once even while work runs: they touch no take.
export const LIVE_COMMANDS = new Set(['playStop', 'playSelection', 'record', 'zoomIn', 'zoomOut', 'zoomFit', 'shortcuts']);

export class CommandQueue {
  // run(command) may return a promise (the work it starts); busy() tells
  // whether other work (a save, an import, a measurement) holds the take;
  // idle() resolves the next time that work ends; onChange(waiting) hears the
  // queue's length whenever it changes.
  constructor({ run, busy = () => false, idle = () => Promise.resolve(), onChange = () => {} }) {
    this.run = run;
    this.busy = busy;
    this.idle = idle;
    this.onChange = onChange;
    this.waiting = [];
    this.pumping = false;
  }

  get length() {
    return this.waiting.length;
  }

  // Runs `command` now or after what was given before it. Resolves once it ran.
  submit(command) {
    if (LIVE_COMMANDS.has(command) || (!this.pumping && !this.waiting.length && !this.busy())) {
      return Promise.resolve(this.run(command));
    }
    return new Promise((resolve, reject) => {
      this.waiting.push({ command, resolve, reject });
      this.onChange(this.waiting.length);
      this.pump();
    });
  }

  async pump() {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (this.waiting.length) {
        if (this.busy()) {
          await this.idle();
          continue;
        }
        const next = this.waiting.shift();
        this.onChange(this.waiting.length);
        try {
          next.resolve(await this.run(next.command));
        } catch (error) {
          next.reject(error);
        }
      }
    } finally {
      this.pumping = false;
    }
  }
}
