module Auditable
  extend ActiveSupport::Concern

  def audit!(action)
    AuditLog.record(self, action)
  end
end
