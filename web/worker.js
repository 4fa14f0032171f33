// worker.js - converts documents one at a time, off the page's thread.
//
// The page sends each document here; the WebAssembly program (plumar.js,
// plumar.wasm) converts it into its stream and writes the stream's text,
// page and codes. Every byte stays in this worker's memory and goes back to
// the page as Blobs: nothing leaves the machine. Jobs run one after another,
// since the module's line counters and the kernel's character table are the
// program's own. While a conversion runs, the reads of its source report how
// far it has come.
'use strict';
importScripts('plumar.js');

const FORMS = ['text', 'html', 'codes'];
const TYPES = {
  stream: 'application/octet-stream',
  text: 'text/plain;charset=utf-8',
  html: 'text/html;charset=utf-8',
  codes: 'text/plain;charset=utf-8',
};

// How sure the header makes the kind, by the rule of host/kinds.h that
// chose it. A version 2/3 file has no header at all.
const CERTAINTY = {
  v6: ['sure', 'Sure: the header has a first block of type 1 and a version word'],
  v5: ['sure', 'Sure: the header has a first block of type 1 and a version word'],
  v4: ['likely', 'Likely: the header has a mark of version 4 and no version word'],
  v23: ['guess', 'A guess: version 2/3 files have no header, and this one has no mark of another version'],
  lig: ['guess', 'A guess: version 2/3 files have no header; the name ends in .LIG'],
};

let program = null; // the started program
let starting = null;
let catalogue = null; // what the page is told once the program has started
const sources = new Map(); // id: {bytes, moved(position)}
const sinks = new Map(); // id: {bytes, length}
let nextId = 1;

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

function plumarWrite(sink, from, size) {
  const k = sinks.get(sink);
  if (k === undefined) return -1;
  if (k.length + size > k.bytes.length) {
    let room = Math.max(k.bytes.length * 2, 1 << 20);
    while (room < k.length + size) room *= 2;
    let grown;
    try {
      grown = new Uint8Array(room);
    } catch (e) {
      return -1; // out of memory: the stream's error, found after the call
    }
    grown.set(k.bytes.subarray(0, k.length));
    k.bytes = grown;
  }
  k.bytes.set(program.HEAPU8.subarray(from, from + size), k.length);
  k.length += size;
  return size;
}

function text(pointer) {
  return program.UTF8ToString(pointer);
}

// Calls `use` with the string copied into the program's memory.
function withString(value, use) {
  const size = program.lengthBytesUTF8(value) + 1;
  const at = program._malloc(size);
  try {
    program.stringToUTF8(value, at, size);
    return use(at);
  } finally {
    program._free(at);
  }
}

async function start() {
  const started = await createPlumar({
    plumarRead,
    plumarWrite,
    print: () => {},
    printErr: () => {},
  });
  program = started;
  if (program._web_start() !== 0) throw new Error(text(program._web_start_error()));
  const kinds = [];
  for (let i = 0; i < program._web_kind_count(); i++) {
    kinds.push({
      name: text(program._web_kind_name(i)),
      title: text(program._web_kind_title(i)),
      row: text(program._web_kind_row_name(i)),
    });
  }
  const codePages = [];
  for (let i = 0; i < program._web_code_page_count(); i++) {
    codePages.push({ name: text(program._web_code_page_name(i)), title: text(program._web_code_page_title(i)) });
  }
  catalogue = { kinds, codePages };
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
  sinks.set(sink, { bytes: new Uint8Array(0), length: 0 });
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

function convertMessage(result, title) {
  switch (result) {
    case 0: return '';
    case -1: return `It is not a ${title} document.`;
    case -2: return `The kernel refused to convert it (as ${title}).`;
    case 1: return 'Out of memory: its stream could not all be kept.';
    case 2: return 'Its streams could not be made.';
    case 3: return `The module has no converter for ${title}.`;
    default: return `The ${title} converter returned ${result}.`;
  }
}

function writeMessage(result, form) {
  switch (result) {
    case 1: // a write error on the sink: it could not grow
    case 3: return `Out of memory while writing its ${form}.`;
    default: return `Its ${form} could not be written (${result}).`;
  }
}

async function convert(job) {
  let bytes;
  try {
    bytes = new Uint8Array(await job.file.arrayBuffer());
  } catch (e) {
    // The file went away or cannot be read since it was chosen.
    return { type: 'unread', id: job.id, message: `The file could not be read: ${e.message}` };
  }
  await ready();
  const { kinds } = catalogue;
  const head = bytes.subarray(0, 7);
  const headAt = program._malloc(Math.max(head.length, 1));
  let detected;
  let reason;
  try {
    program.HEAPU8.set(head, headAt);
    detected = withString(job.name, (name) => program._web_detect(headAt, head.length, name));
    reason = text(program._web_detection_reason());
  } finally {
    program._free(headAt);
  }
  const forced = Number.isInteger(job.kind) && job.kind >= 0 && job.kind < kinds.length;
  const kind = forced ? job.kind : detected;
  const [certainty, certaintyWords] = forced ? ['chosen', 'Chosen by you'] : CERTAINTY[kinds[kind].name];
  const answer = {
    type: 'done', id: job.id, kind, detected, reason, certainty, certaintyWords, size: bytes.length,
    converted: false, message: '', outputs: null,
  };
  if (bytes.length === 0) {
    answer.message = 'The file is empty: there is no document in it.';
    return answer;
  }
  // The kernel's table outlives a conversion: every one sets it, to the
  // default when the page had none to offer yet.
  const codePage = job.codePage || (catalogue.codePages[0] && catalogue.codePages[0].name);
  if (codePage && program._web_code_page_count() > 0) {
    const used = withString(codePage, (name) => program._web_use_code_page(name));
    if (used !== 0) {
      answer.message = `The kernel has no code page ${codePage}.`;
      return answer;
    }
  }

  const title = kinds[kind].title;
  const stream = throughStreams(bytes, progressOf(job.id, 'convert', bytes.length),
    (source, sink) => program._web_convert(kind, source, bytes.length, sink));
  if (stream.result !== 0) {
    answer.message = convertMessage(stream.result, title);
    return answer;
  }
  const outputs = { stream: new Blob([stream.bytes], { type: TYPES.stream }) };
  for (const form of FORMS) {
    const written = throughStreams(stream.bytes, progressOf(job.id, form, stream.bytes.length),
      (source, sink) => withString(form, (f) => withString(job.name, (t) =>
        program._web_write(f, source, stream.bytes.length, sink, t))));
    if (written.result !== 0) {
      answer.message = writeMessage(written.result, form);
      return answer;
    }
    outputs[form] = new Blob([written.bytes], { type: TYPES[form] });
  }
  answer.converted = true;
  answer.outputs = outputs;
  return answer;
}

let queue = ready().then(
  () => self.postMessage({ type: 'ready', ...catalogue }),
  (e) => self.postMessage({ type: 'broken', message: String(e && e.message ? e.message : e) }),
);

self.onmessage = (event) => {
  const job = event.data;
  if (job.type !== 'convert') return;
  queue = queue.then(async () => {
    try {
      self.postMessage(await convert(job));
    } catch (e) {
      // The program stopped (a fault, or out of memory): it is started
      // anew for the next document.
      program = null;
      self.postMessage({ type: 'failed', id: job.id, message: String(e && e.message ? e.message : e) });
    }
  });
};
