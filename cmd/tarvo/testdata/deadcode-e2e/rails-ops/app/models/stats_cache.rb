class StatsCache
  def self.refresh_cache
    1
  end

  # Dead: only a comment of the schedule names it.
  def self.rebuild_all
    2
  end
end
