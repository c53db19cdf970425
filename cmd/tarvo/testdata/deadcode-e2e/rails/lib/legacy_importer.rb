# Really dead: nothing names it.
class LegacyImporter
  def self.run
    :done
  end
end
