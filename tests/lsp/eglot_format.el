;;; eglot_format.el --- format a file through recaser --lsp with eglot  -*- lexical-binding: t -*-
;; Opens FILE with the set-up README.md gives for eglot (recaser found on
;; PATH) and saves it, which formats it first:
;;   PATH=build:$PATH emacs --batch -l tests/lsp/eglot_format.el FILE
;; Ends Emacs with exit code 0 when the file was formatted and saved.
(require 'eglot)
(prefer-coding-system 'utf-8)
(defun eglot-format-test-fail (message)
  (princ (format "eglot_format.el: %s\n" message) #'external-debugging-output)
  (kill-emacs 1))

;; The set-up of README.md.
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '((pascal-mode opascal-mode) . ("recaser" "--lsp"))))
(add-hook 'pascal-mode-hook
          (lambda ()
            (eglot-ensure)
            (add-hook 'before-save-hook #'eglot-format-buffer nil t)))

(let ((file (car command-line-args-left)))
  (unless file (eglot-format-test-fail "no file given"))
  (setq command-line-args-left nil)
  ;; Nothing of Emacs's own is written beside the file.
  (setq make-backup-files nil eglot-events-buffer-size 0)
  (condition-case err
      (progn
        (find-file file)
        (unless (eq major-mode 'pascal-mode) (pascal-mode))
        ;; eglot-ensure starts the server once the command that opened
        ;; the file is done.
        (run-hooks 'post-command-hook)
        (unless (eglot-current-server) (eglot-format-test-fail "no server"))
        (set-buffer-modified-p t)
        (save-buffer)
        (eglot-shutdown (eglot-current-server)))
    (error (eglot-format-test-fail (error-message-string err))))
  (kill-emacs 0))
