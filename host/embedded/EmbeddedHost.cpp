namespace velmo::embedded {}
