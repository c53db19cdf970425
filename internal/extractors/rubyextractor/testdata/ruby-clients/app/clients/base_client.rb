class BaseClient
  def list
    connection.get(self.class::PATH)
  end
end
