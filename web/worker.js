// worker.js - identifies and converts documents one at a time, off the
// page's thread, and makes each form of a document when it is asked for.
//
// The page sends each document here; the WebAssembly program (plumar.js,
// plumar.wasm) identifies it as `plumar identify` does and, unless it is
// refused, converts it into its stream, which is kept here while the page
// holds the document. A form (text, the page, RTF, ODT...) is written from
// that stream when the page asks for it, with the options it chose, and
// goes back to the page as a Blob: nothing leaves the machine. What the
// forms are, their MIME types, their options and the names of their
// downloads all come from the program (the host's library and its form
// table). Jobs run one after another, since the module's line counters and
// the kernel's character table are the program's own. While a job runs,
// the reads of its source report how far it has come.
'use strict';
importScripts('plumar.js');

let program = null; // the started program
let starting = null;
let catalogue = null; // the kinds, code pages, forms and options, as the program tells them
const sources = new Map(); // id: {bytes, moved(position)}
const sinks = new Map(); // id: {bytes, length}
const streams = new Map(); // the stream of each document the page holds, by its id
let nextId = 1;

function grow(k, size) {
  if (k.length + size <= k.bytes.length) return true;
  let room = Math.max(k.bytes.length * 2, 1 << 20);
  while (room < k.length + size) room *= 2;
  let grown;
  try {
    grown = new Uint8Array(room);
  } catch (e) {
    return false; // out of memory: the stream's error, found after the call
  }
  grown.set(k.bytes.subarray(0, k.length));
  k.bytes = grown;
  return true;
}

function newSink() {
  return { bytes: new Uint8Array(0), length: 0 };
}

// The program's stdio streams read and write through these two.
function plumarRead(source, at, into, size) {
  const s = sources.get(source);
  if (s === undefined) return -1;
  const start = Math.min(at, s.bytes.length);
  const end = Math.min(start + size, s.bytes.length);
  program.HEAPU8.set(s.bytes.subarray(start, end), into);
  if (s.moved) s.moved(end);
  return end - start;
}

// Appends `size` bytes of the program's memory at `from` to `k`.
function append(k, from, size) {
  if (k === undefined || !grow(k, size)) return -1;
  k.bytes.set(program.HEAPU8.subarray(from, from + size), k.length);
  k.length += size;
  return size;
}

function plumarWrite(sink, from, size) {
  return append(sinks.get(sink), from, size);
}

// The ZIP archives of ODT and DOCX (writers/zip_part_web.cpp): the parts the
// writers stage, the entries in their order, and the archive fflate makes of
// them, loaded the first time one is made.
const archives = {
  parts: new Map(),
  entries: [],
  made: null,
  partOpen() {
    const id = nextId++;
    this.parts.set(id, newSink());
    return id;
  },
  partWrite(id, from, size) {
    return append(this.parts.get(id), from, size);
  },
  partClose(id) {
    this.parts.delete(id);
  },
  entry(name, stored) {
    this.entries.push({ name, stored, pieces: [] });
  },
  text(from, size) {
    this.entries[this.entries.length - 1].pieces.push(program.HEAPU8.slice(from, from + size));
  },
  part(id) {
    const p = this.parts.get(id);
    this.entries[this.entries.length - 1].pieces.push(p.bytes.subarray(0, p.length));
  },
  make() {
    try {
      if (typeof fflate === 'undefined') importScripts('fflate.js');
      const files = {};
      for (const e of this.entries) {
        const size = e.pieces.reduce((n, p) => n + p.length, 0);
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const p of e.pieces) {
          bytes.set(p, at);
          at += p.length;
        }
        // The same time for every entry, the first a ZIP holds (read in local
        // time, as fflate writes it), so that a document makes the same archive.
        files[e.name] = [bytes, { level: e.stored ? 0 : 6, mtime: new Date(1980, 0, 1) }];
      }
      this.entries = [];
      this.made = fflate.zipSync(files);
      return this.made.length;
    } catch (e) {
      this.entries = [];
      return -1;
    }
  },
  read(at, into, size) {
    const end = Math.min(at + size, this.made.length);
    program.HEAPU8.set(this.made.subarray(at, end), into);
    return end - at;
  },
  close() {
    this.entries = [];
    this.made = null;
  },
};

function text(pointer) {
  return program.UTF8ToString(pointer);
}

// Calls `use` with the strings copied into the program's memory, each ended
// by a zero byte.
function withStrings(values, use) {
  const pointers = [];
  try {
    for (const value of values) {
      const size = program.lengthBytesUTF8(value) + 1;
      const at = program._malloc(size);
      pointers.push(at);
      program.stringToUTF8(value, at, size);
    }
    return use(...pointers);
  } finally {
    for (const at of pointers) program._free(at);
  }
}

async function start() {
  const started = await createPlumar({
    plumarRead,
    plumarWrite,
    plumarArchives: archives,
    print: () => {},
    printErr: () => {},
  });
  program = started;
  if (program._web_start() !== 0) throw new Error(text(program._web_start_error()));
  catalogue = JSON.parse(text(program._web_catalogue()));
  return program;
}

function ready() {
  if (program !== null) return Promise.resolve(program);
  if (starting === null) {
    starting = start().finally(() => {
      starting = null;
    });
  }
  return starting;
}

// Runs `call` with `bytes` as a source and a new sink; returns the call's
// result and the bytes written.
function throughStreams(bytes, moved, call) {
  const source = nextId++;
  const sink = nextId++;
  sources.set(source, { bytes, moved });
  sinks.set(sink, newSink());
  try {
    const result = call(source, sink);
    const k = sinks.get(sink);
    return { result, bytes: k.bytes.subarray(0, k.length) };
  } finally {
    sources.delete(source);
    sinks.delete(sink);
  }
}

// Posts the progress of a phase at most once a percent.
function progressOf(id, phase, total) {
  let shown = -1;
  return (done) => {
    const percent = total > 0 ? Math.floor((done * 100) / total) : 100;
    if (percent === shown) return;
    shown = percent;
    self.postMessage({ type: 'progress', id, phase, done, total });
  };
}

function formNamed(name) {
  return catalogue.forms.find((f) => f.name === name);
}

// A document: identified, and converted into its stream unless refused.
async function convert(job) {
  let bytes;
  try {
    bytes = new Uint8Array(await job.file.arrayBuffer());
  } catch (e) {
    // The file went away or cannot be read since it was chosen.
    return { type: 'unread', id: job.id, message: `The file could not be read: ${e.message}` };
  }
  await ready();
  streams.delete(job.id);
  const forced = Number.isInteger(job.kind) ? job.kind : -1;
  const found = throughStreams(bytes, null, (source) =>
    withStrings([job.name], (name) => program._web_identify(source, bytes.length, name, forced)));
  if (found.result === 0) return { type: 'unread', id: job.id, message: 'The file could not be read.' };
  const id = JSON.parse(text(found.result));
  const answer = { type: 'done', id: job.id, ...id, size: bytes.length, converted: false, message: id.refusal };
  if (id.refusal) return answer;

  // The kernel's table outlives a conversion: every one sets it, to the
  // default when the page had none to offer yet.
  const codePage = job.codePage || (catalogue.codePages[0] && catalogue.codePages[0].name);
  if (codePage && catalogue.codePages.length > 0) {
    const used = withStrings([codePage], (name) => program._web_use_code_page(name));
    if (used !== 0) {
      answer.message = `The kernel has no code page ${codePage}.`;
      return answer;
    }
  }
  const stream = throughStreams(bytes, progressOf(job.id, 'convert', bytes.length),
    (source, sink) => program._web_convert(id.kind, source, bytes.length, sink));
  if (stream.result !== 0) {
    answer.message = text(program._web_message());
    return answer;
  }
  streams.set(job.id, stream.bytes);
  answer.converted = true;
  answer.streamSize = stream.bytes.length;
  return answer;
}

// One form of a converted document, with the page's options.
function makeForm(job) {
  const stream = streams.get(job.id);
  const form = formNamed(job.form);
  const answer = { type: 'form', id: job.id, form: job.form, key: job.key, blob: null, message: '' };
  if (stream === undefined || form === undefined) {
    answer.message = 'its stream is no longer kept: open it again';
    return answer;
  }
  const o = job.options;
  const written = throughStreams(stream, progressOf(job.id, job.form, stream.length), (source, sink) =>
    withStrings([job.form, job.title, o['html-lang'] || '', o.font || '', o.page || ''], (f, t, lang, font, page) =>
      program._web_write(f, source, stream.length, sink, t, o.layout ? 1 : 0, o.crlf ? 1 : 0, lang, font, page)));
  if (written.result !== 0) {
    answer.message = text(program._web_message());
    return answer;
  }
  answer.blob = new Blob([written.bytes], { type: form.type });
  return answer;
}

// The name each document downloads under, in every form, in their order.
function downloadNames(job) {
  const names = {};
  const joined = job.names.map((n) => `${n}\0`).join('');
  for (const form of catalogue.forms) {
    names[form.name] = JSON.parse(withStrings([joined, form.name], (all, f) =>
      text(program._web_output_names(all, job.names.length, f))));
  }
  return { type: 'names', ids: job.ids, names };
}

async function run(job) {
  switch (job.type) {
    case 'convert': return convert(job);
    case 'form': await ready(); return makeForm(job);
    case 'names': await ready(); return downloadNames(job);
    case 'forget':
      for (const id of job.ids) streams.delete(id);
      return null;
    default: return null;
  }
}

let queue = ready().then(
  () => self.postMessage({ type: 'ready', ...catalogue }),
  (e) => self.postMessage({ type: 'broken', message: String(e && e.message ? e.message : e) }),
);

self.onmessage = (event) => {
  const job = event.data;
  queue = queue.then(async () => {
    try {
      const answer = await run(job);
      if (answer !== null) self.postMessage(answer);
    } catch (e) {
      // The program stopped (a fault, or out of memory): it is started
      // anew for the next job, and the streams it held are gone.
      program = null;
      streams.clear();
      self.postMessage({ type: 'failed', id: job.id, form: job.form, message: String(e && e.message ? e.message : e) });
    }
  });
};
