" tfind in vim and neovim: :TFind [WILDCARD [TEXT]] opens the dialog and edits the file picked.
"
"   source /usr/share/tfind/tfind.vim          " in ~/.vimrc or ~/.config/nvim/init.vim
"
" The arguments are tfind's WILDCARD and TEXT (a blank inside one as "\ "); nothing picked
" leaves the window as it was. vim gives tfind its own terminal for the while (:!); neovim's :!
" has none, so there tfind runs in a terminal buffer of a tab of its own, which needs room for
" 80x25.
"
"   g:tfind_command   the program (default 'tfind')
"   g:tfind_options   options put before the arguments, e.g. '--search --mono'

if exists('g:loaded_tfind')
  finish
endif
let g:loaded_tfind = 1
" Read with vim's own options (the lines go on with \), whatever 'compatible' says.
let s:cpo = &cpo
set cpo&vim

command! -nargs=* -complete=file TFind call s:TFind(<f-args>)

function! s:Command(args, special) abort
  " --print0: the path whole, whatever it holds; -- keeps a wildcard that starts with - a word.
  let l:words = map(copy(a:args), 'shellescape(v:val, a:special)')
  return get(g:, 'tfind_command', 'tfind') . ' ' . get(g:, 'tfind_options', '') . ' --print0 -- '
        \ . join(l:words)
endfunction

function! s:TFind(...) abort
  let l:out = tempname()
  let l:err = tempname()
  if has('nvim')
    let l:command = s:Command(a:000, 0) . ' >' . shellescape(l:out) . ' 2>' . shellescape(l:err)
    tabnew
    let l:buffer = bufnr('%')
    call termopen(l:command, {'on_exit': function('s:Exited', [l:out, l:err, l:buffer])})
    startinsert
  else
    " special: ! % # in the words are not vim's to expand.
    let l:command = s:Command(a:000, 1) . ' >' . shellescape(l:out, 1) . ' 2>'
          \ . shellescape(l:err, 1)
    execute 'silent !' . l:command
    redraw!
    call s:Open(l:out, l:err, v:shell_error)
  endif
endfunction

function! s:Exited(out, err, buffer, job, status, event) abort
  " The terminal's tab goes with its buffer; the file opens where :TFind was typed.
  execute 'silent! bwipeout!' a:buffer
  call s:Open(a:out, a:err, a:status)
endfunction

function! s:Open(out, err, status) abort
  " readfile() turns the NUL that ends the path into a newline and splits at the path's own.
  let l:path = filereadable(a:out) ? join(readfile(a:out, 'b'), "\n") : ''
  let l:said = filereadable(a:err) ? readfile(a:err) : []
  call delete(a:out)
  call delete(a:err)
  if a:status == 0 && l:path =~# "\n$"
    execute 'edit' fnameescape(l:path[:-2])
  endif
  if !empty(l:said)
    " 0 and 1 are a pick and none: what tfind said then is news; anything else, a failure.
    execute 'echohl' (a:status <= 1 ? 'WarningMsg' : 'ErrorMsg')
    echomsg join(l:said, ' ')
    echohl None
  endif
endfunction

let &cpo = s:cpo
unlet s:cpo
