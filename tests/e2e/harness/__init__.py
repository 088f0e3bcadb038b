"""End-to-end harness for Velkor; see session.py."""
