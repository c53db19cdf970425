class RefundsClient < BaseClient
  PATH = '/refunds' # served by payments
end
