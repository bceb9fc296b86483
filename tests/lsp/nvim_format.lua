-- Opens the file given to nvim, formats it through `$RECASER --lsp` and
-- writes it, as a user with format-on-save would:
--   RECASER=build/recaser nvim --headless --clean -u NONE FILE -c 'luafile tests/lsp/nvim_format.lua'
-- Ends nvim with exit code 0 when the file was formatted and written.
local function fail(message)
  io.stderr:write('nvim_format.lua: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local recaser = os.getenv('RECASER')
if recaser == nil or recaser == '' then return fail('RECASER is not set') end
local root = vim.fn.expand('%:p:h')
local config = { name = 'recaser', cmd = { recaser, '--lsp' }, root_dir = root }

-- vim.lsp.start came with Neovim 0.8; older ones start and attach in two steps.
local id
if vim.lsp.start then
  id = vim.lsp.start(config)
else
  id = vim.lsp.start_client(config)
  if id then vim.lsp.buf_attach_client(0, id) end
end
if not id then return fail('the server did not start') end
local ready = vim.wait(20000, function()
  local client = vim.lsp.get_client_by_id(id)
  return client ~= nil and client.initialized
end, 20)
if not ready then return fail('the server did not answer initialize') end

if vim.lsp.buf.format then
  vim.lsp.buf.format({ async = false, timeout_ms = 20000 })
else
  vim.lsp.buf.formatting_sync(nil, 20000)
end
vim.cmd('write')
vim.lsp.stop_client(id)
vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
vim.cmd('qall!')
