require_relative "base"

module Exporters
  # Nothing names it: Base's inherited hook registers it.
  class CsvExporter < Base
    def export(rows)
      rows.map { |r| r.join(",") }.join("\n")
    end
  end
end
