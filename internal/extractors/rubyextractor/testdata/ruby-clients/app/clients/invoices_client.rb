class InvoicesClient < BaseClient
  PATH = "/invoices"
end
