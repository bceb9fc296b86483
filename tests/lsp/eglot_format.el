;;; eglot_format.el --- format a file through recaser --lsp with eglot  -*- lexical-binding: t -*-
;; Opens FILE, formats it through `$RECASER --lsp' with eglot and saves it,
;; as a user with format-on-save would:
;;   RECASER=build/recaser emacs --batch -l tests/lsp/eglot_format.el FILE
;; Ends Emacs with exit code 0 when the file was formatted and saved.
(require 'eglot)
(prefer-coding-system 'utf-8)
(defun eglot-format-test-fail (message)
  (princ (format "eglot_format.el: %s\n" message) #'external-debugging-output)
  (kill-emacs 1))
(let ((recaser (getenv "RECASER"))
      (file (car command-line-args-left)))
  (unless (and recaser (> (length recaser) 0)) (eglot-format-test-fail "RECASER is not set"))
  (unless file (eglot-format-test-fail "no file given"))
  (setq command-line-args-left nil)
  (setq eglot-server-programs `((pascal-mode . (,recaser "--lsp"))))
  ;; Nothing of eglot's own is written beside the file.
  (setq eglot-events-buffer-size 0 make-backup-files nil)
  (find-file file)
  (unless (eq major-mode 'pascal-mode) (pascal-mode))
  (condition-case err
      (progn
        (call-interactively #'eglot)
        (unless (eglot-current-server) (eglot-format-test-fail "no server"))
        (eglot-format-buffer)
        (save-buffer)
        (eglot-shutdown (eglot-current-server)))
    (error (eglot-format-test-fail (error-message-string err))))
  (kill-emacs 0))
